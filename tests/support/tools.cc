/*
 * Searches PATH for an outside program and words the reason when it is missing, which
 * QUASP_REQUIRE_TOOL turns into a skip or failure; separately, checks expected run-time errors.
 */
#include "tests/support/tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/error.h"

namespace quasp::test_support {

bool ToolAvailable(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin.
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool ToolsRequired() {
  const char* v = std::getenv("QUASP_REQUIRE_TOOLS");
  return v != nullptr && std::string_view(v) == "1";
}

std::string MissingToolReason(const std::string& tool) {
  if (ToolAvailable(tool)) return "";
  return "needs '" + tool + "', which is not installed (make test installs it when run as root)";
}

void ExpectRuntimeError(int number, int location, const std::function<void()>& step) {
  try {
    step();
    // Non-fatal, so the calling test goes on; exceptions of other types leave this function
    // uncaught.
    ADD_FAILURE() << "no run-time error; expected #" << number;
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number(), number) << "file " << e.file();
    if (location != 0) {
      EXPECT_EQ(e.location(), location) << "error #" << e.number();
    }
  }
}

}  // namespace quasp::test_support
