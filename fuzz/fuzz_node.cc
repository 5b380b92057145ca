/*
 * Builds a scratch node for fuzzing, puts it back to a known state between inputs and runs the
 * program inside it. MakeNode changes the process into the new directory, and the relative names
 * used by WriteFile and ResetNode count on that. FuzzNode runs MakeNode through a static, so later
 * calls just hand back the same path.
 */
#include "fuzz/fuzz_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/startup.h"

namespace quasp::fuzz {

namespace fs = std::filesystem;

namespace {

const char kAreaCfg[] =
    "AREA ECHO.ONE\r\nBASE 1\r\nAREA ECHO.TWO\r\nBASE 2\r\nSEENBY\r\n";

std::string MakeNode() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quasp-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  fs::current_path(templ);
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    fs::create_directory(dir);
  }
  const std::string here = templ + "/";
  WriteFile("QUASP.CFG", "SYSTEM " + here + "system\r\nTEMP " + here + "temp\r\nINBOUND " +
                             here + "inbound\r\nOUTBOUND " + here + "outbound\r\nNETMAIL " +
                             here + "netmail\r\nMSGBASE " + here + "msgbase\r\nGOLDEDCONFIG " +
                             here + "golded.cfg\r\nAREAFILE goldarea.cfg\r\nSCREEN MONO\r\n"
                             "PERSONAL Test Sysop\r\nMAXMSGSIZE 4096\r\n");
  WriteFile("golded.cfg", "ADDRESS 2:280/5555@fidonet\r\nAKA 2:280/5555.1@fidonet\r\n");
  WriteFile("system/AREA.CFG", kAreaCfg);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  // Removed again when the process ends (the path is kept outside any
  // object that may be destroyed first).
  static char path[4096];
  snprintf(path, sizeof path, "%s", templ.c_str());
  // atexit takes a plain function pointer, so the lambda may capture nothing; it can still use
  // `path` because that array is static.
  std::atexit([] {
    std::error_code ec;
    // Leaves the node before deleting it; the error_code forms keep a failure at exit from
    // throwing.
    fs::current_path("/", ec);
    fs::remove_all(path, ec);
  });
  return templ;
}

}  // namespace

const std::string& FuzzNode() {
  static const std::string node = MakeNode();
  return node;
}

// Must not call FuzzNode: MakeNode uses this function while FuzzNode's static is still being
// initialised, and re-entering that is undefined.
void WriteFile(const std::string& relative, const std::string& bytes) {
  fs::path path(relative);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ResetNode() {
  // Makes and enters the node if that has not happened yet; without it the remove_all calls below
  // would empty directories wherever the process was started.
  FuzzNode();
  for (const char* dir : {"temp", "netmail", "msgbase", "outbound", "system"}) {
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
  std::error_code ec;
  for (const char* file : {"QUASP.LOG", "RESUME.QSP", "HIGHWATR.QSP", "AREASTAT.QSP", "LINK.LOG",
                           "goldarea.cfg"}) {
    fs::remove(file, ec);
  }
  WriteFile("system/AREA.CFG", kAreaCfg);
}

int RunQuasp(const char* command) {
  char program[] = "quasp";
  std::string word = command;
  char* argv[] = {program, word.data(), nullptr};
  return app::RunProgram(2, argv);
}

}  // namespace quasp::fuzz
