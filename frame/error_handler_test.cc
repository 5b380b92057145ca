#include "frame/error_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/console.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

namespace quasp::frame {
namespace {

// The texts of the log lines, without "> hh:mm:ss  ".
std::vector<std::string> LogTexts(const test_support::TempDir& dir) {
  std::vector<std::string> texts;
  const std::string log = dir.Read("QUASP.LOG");
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\r\n", at);
    texts.push_back(log.substr(at + 12, end - at - 12));
    at = end + 2;
  }
  return texts;
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOutputMethodForTest(kMono, 25);
    platform::FlushOutput();
    ::testing::internal::CaptureStdout();
  }
  void TearDown() override { Screen(); }
  // Standard output since the test began (capture then ends).
  std::string Screen() {
    platform::FlushOutput();
    if (!captured_) screen_ = ::testing::internal::GetCapturedStdout();
    captured_ = true;
    return screen_;
  }
  test_support::TempDir dir_;

 private:
  bool captured_ = false;
  std::string screen_;
};

TEST_F(ErrorHandlerTest, RuntimeErrorLinesWithAndWithoutDetail) {
  ReportRuntimeError(61, 1492);
  ReportRuntimeError(5, 3105);
  ReportRuntimeError(67, 7);
  EXPECT_EQ(LogTexts(dir_), (std::vector<std::string>{
                                "Runtime error #61, source code line 1492",
                                "Detail: Disk full",
                                "Runtime error #5, source code line 3105",
                                "Runtime error #67, source code line 7",
                                "Detail: Insufficient file handles (increase FILES= in CONFIG.SYS)",
                            }));
}

TEST_F(ErrorHandlerTest, DosErrorLinesWithAndWithoutMeaning) {
  ReportDosError("Message buffer memory allocation failed", 8);
  ReportDosError("Message buffer memory allocation failed", 4);
  EXPECT_EQ(LogTexts(dir_), (std::vector<std::string>{
                                "Message buffer memory allocation failed",
                                "DOS returned error code #8  [Insufficient memory]",
                                "Message buffer memory allocation failed",
                                "DOS returned error code #4",
                            }));
}

TEST_F(ErrorHandlerTest, HandlerReportsAndSavesTheListOnlyOnceItWasRead) {
  int saves = 0;
  const platform::RuntimeError early(53, "QUASP.CFG", 1004);
  FailureHooks hooks;
  EXPECT_EQ(HandleRuntimeError(early, hooks), 1);
  EXPECT_EQ(saves, 0);  // LINK.LOG was not read yet: nothing may empty it

  hooks.save_link_list = [&] { ++saves; };
  platform::Step(9999);  // the handler reports the failed step, not the current one
  EXPECT_EQ(HandleRuntimeError(platform::RuntimeError(61, "AREA1\\MSGT001.BBS", 3107), hooks), 1);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(LogTexts(dir_), (std::vector<std::string>{
                                "Runtime error #53, source code line 1004",
                                "Detail: File not found",
                                // A DOS-form name, with the host path it stands for.
                                "File: QUASP.CFG (" + dir_.path() + "/QUASP.CFG)",
                                "Runtime error #61, source code line 3107",
                                "Detail: Disk full",
                                "File: AREA1\\MSGT001.BBS (" + dir_.path() + "/AREA1/MSGT001.BBS)",
                            }));
  EXPECT_EQ(Screen().substr(0, 8), "\n\n\xE2\x96\xA0 Ru");
}

using ErrorHandlerDeathTest = ErrorHandlerTest;

TEST_F(ErrorHandlerDeathTest, UnwritableLogStillLetsTheReportOut) {
  // The log cannot be written (a full disk): the report goes to the screen
  // and standard error, the note for the next run is made, LINK.LOG is still
  // saved, and the run ends with status 1 as for any error.
  dir_.MakeDir("QUASP.LOG");
  bool noted = false;
  const FailureHooks hooks{[this] { dir_.Write("LINK.LOG", "saved"); }, [&noted] { noted = true; }};
  EXPECT_EQ(HandleRuntimeError(platform::RuntimeError(61, "X", 3107), hooks), 1);
  EXPECT_TRUE(AbortLogFailed());
  EXPECT_TRUE(noted);
  EXPECT_EQ(dir_.Read("LINK.LOG"), "saved");
  AbortLogFailed() = false;
}

TEST_F(ErrorHandlerDeathTest, FailingSaveAlsoEndsWithTheFatalMessage) {
  const FailureHooks hooks{[] { platform::Raise(61, "LINK.LOG"); }, nullptr};
  EXPECT_EXIT(HandleRuntimeError(platform::RuntimeError(57, "X", 1), hooks),
              ::testing::ExitedWithCode(1), "unrecoverable.*saving LINK.LOG");
}

}  // namespace
}  // namespace quasp::frame
