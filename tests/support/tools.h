// Outside programs the tests run (zip, unzip, arc, crashmail) and run-time
// errors the tests expect.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quasp::test_support {

// True when `tool` is found on PATH.
bool ToolAvailable(const std::string& tool);

// The reason a test cannot run without `tool`, or "" when the tool is there.
// With QUASP_REQUIRE_TOOLS=1 (as CI runs) a missing tool is a failure of the
// test instead of a skip.
std::string MissingToolReason(const std::string& tool);

// Skips the calling test, with the reason, when `tool` is missing; fails it
// instead under QUASP_REQUIRE_TOOLS=1.
#define QUASP_REQUIRE_TOOL(tool)                                                       \
  do {                                                                                 \
    const std::string quasp_missing_ = ::quasp::test_support::MissingToolReason(tool); \
    if (!quasp_missing_.empty()) {                                                     \
      if (::quasp::test_support::ToolsRequired()) FAIL() << quasp_missing_;            \
      GTEST_SKIP() << quasp_missing_;                                                  \
    }                                                                                  \
  } while (0)

bool ToolsRequired();

// Runs `step` and checks that it ends in the run-time error `number` with
// location code `location` (0: any location).
void ExpectRuntimeError(int number, int location, const std::function<void()>& step);

// The location code of a run-time error is the program's own bookkeeping:
// "source code line 5203" becomes "source code line N", for comparing the
// rest of an error report.
std::string WithoutLocation(const std::string& text);
// `text` split at its line ends (LF or CR LF), the ends left out.
std::vector<std::string> SplitLines(const std::string& text);
// The same, each line WithoutLocation.
std::vector<std::string> ReportLines(const std::string& text);

// A watchdog for a test that hands the program a FIFO: if the program still
// waits on one 30 s later (a regression: it must refuse them without
// waiting), the FIFOs are opened for writing every 100 ms until the guard
// goes, so the test fails instead of hanging.
class FifoRescue {
 public:
  explicit FifoRescue(std::vector<std::string> fifos);
  ~FifoRescue();
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

 private:
  std::vector<std::string> fifos_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quasp::test_support
