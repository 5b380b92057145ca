/*
 * Checks the clock, free memory and command calls by what they return, pinning the clock and the
 * memory figure through environment variables, and running real shell commands for their status
 * and output.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/temp_dir.h"

namespace quasp::platform {
namespace {

using test_support::TempDir;

TEST(System, FixedClockStartsAtQuaspNow) {
  setenv("QUASP_NOW", "2026-12-21 14:05:09", 1);
  LocalTime t = Now();
  int64_t unix_now = NowUnix();
  unsetenv("QUASP_NOW");
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 21);
  EXPECT_EQ(t.weekday, 1);  // a Monday
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 5);
  // The fixed clock runs on from the start of the program, which was moments
  // ago.
  EXPECT_GE(t.second, 9);
  EXPECT_LE(t.second, 9 + 30);
  // The expected epoch value comes from mktime on the same local time, so the check holds in
  // whatever time zone the tests run; tm counts years from 1900 and months from 0, hence 126 and
  // 11.
  std::tm tm{};
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 14, tm.tm_min = 5;
  tm.tm_sec = 9, tm.tm_isdst = -1;
  EXPECT_GE(unix_now, mktime(&tm));
  EXPECT_LE(unix_now, mktime(&tm) + 30);
}

TEST(System, FreeMemoryFromEnvironmentOrSystem) {
  setenv("QUASP_FREE_MEMORY", "300000", 1);
  EXPECT_EQ(FreeMemory(), 300000);
  unsetenv("QUASP_FREE_MEMORY");
  EXPECT_GT(FreeMemory(), 0);
}

TEST(System, RunCommandWaitsAndReturnsTheStatus) {
  TempDir dir;
  EXPECT_EQ(RunCommand("echo made > out.txt; exit 3"), 3);
  EXPECT_EQ(dir.Read("out.txt"), "made\n");
  EXPECT_EQ(RunCommand("true"), 0);
}

TEST(System, RunCommandKeepsTheLastLinesOfBothOutputs) {
  // The CR after 50% lets 100% replace it, and the empty line at the end is not kept.
  CommandOutcome run = RunCommandKeepingTail(
      "for i in 1 2 3 4 5 6 7; do echo line $i; done; echo oops >&2; printf '50%%\\r100%%\\r\\n\\n'; exit 9",
      3);
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(run.tail, (std::vector<std::string>{"line 7", "oops", "100%"}));
  EXPECT_EQ(RunCommandKeepingTail("kill -9 $$", 3).status, 128 + 9);
  EXPECT_EQ(RunCommandKeepingTail("exec /nonexistent/program", 3).tail.size(), 1u);
}

}  // namespace
}  // namespace quasp::platform
