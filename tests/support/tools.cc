/*
 * Supports tests that need outside programs, expect run-time errors or compare report text, and
 * keeps a blocked FIFO reader from hanging a test. ReportLines combines SplitLines with
 * WithoutLocation, and MissingToolReason turns the PATH search into a message. FifoRescue's thread
 * and destructor share done_ under mutex_.
 */
#include "tests/support/tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string_view>

#include "platform/error.h"

namespace quasp::test_support {

bool ToolAvailable(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry, as in "/bin::/usr/bin", means the current directory.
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

// Another exception type passes through to the caller. A step that returns normally is recorded as
// a failure, and the calling test goes on.
void ExpectRuntimeError(int number, int location, const std::function<void()>& step) {
  try {
    step();
    ADD_FAILURE() << "no run-time error; expected #" << number;
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number(), number) << "file " << e.file();
    if (location != 0) {
      EXPECT_EQ(e.location(), location) << "error #" << e.number();
    }
  }
}

std::string WithoutLocation(const std::string& text) {
  return std::regex_replace(text, std::regex("source code line [0-9]+"), "source code line N");
}

// A final line end adds no empty line, but blank lines inside stay: "a\r\n\nb\n" gives "a", "" and
// "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  for (std::string& line : lines) line = WithoutLocation(line);
  return lines;
}

FifoRescue::FifoRescue(std::vector<std::string> fifos) : fifos_(std::move(fifos)) {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    auto over = [this] { return done_; };
    // The predicate is tested before waiting too, so a guard destroyed early ends the thread at
    // once, with no FIFO opened.
    if (cv_.wait_for(lock, std::chrono::seconds(30), over)) return;
    do {
      for (const std::string& f : fifos_) {
        // Succeeds only while a reader waits; then its open returns.
        const int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
        // Closing the only writer gives the released reader end of file.
        if (fd >= 0) close(fd);
      }
    } while (!cv_.wait_for(lock, std::chrono::milliseconds(100), over));
  });
}

// The lock must be released before the join: the thread needs mutex_ again to leave its wait, and
// would otherwise never finish.
FifoRescue::~FifoRescue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace quasp::test_support
