#include "platform/system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// The line a run leaves in a shared flag tells whose it is and whether that
// run is over: another boot, a process gone, or its number now another
// program's. A line of this process is never over.
TEST(System, RunOwnerLinesAndWhetherTheirRunIsOver) {
  const std::optional<RunOwner> own = RunOwnerOf(OwnRunLine() + "\r\n");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->pid, getpid());
  EXPECT_EQ(own->boot, BootId());
  EXPECT_FALSE(RunIsOver(*own));
  EXPECT_TRUE(RunIsOver({getpid(), own->boot + "-before"})) << "another boot";
  EXPECT_EQ(RunOwnerOf("quasp 2147483646\n")->pid, 2147483646) << "a line without its boot";
  for (const char* other : {"", "quasp", "quasp  x", "quasp 12x boot", "quasp-like line",
                            "binkd 123 x", "QUASP 1 b"}) {
    EXPECT_FALSE(RunOwnerOf(other)) << other;
  }

  // A process that ended, and one that is no quasp.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  EXPECT_TRUE(RunIsOver({ended, own->boot}));
  const pid_t other = fork();
  if (other == 0) {
    execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(other, 0);
  usleep(100 * 1000);  // until it is sleep, not a copy of this program
  EXPECT_TRUE(RunIsOver({other, own->boot})) << "a number taken by another program";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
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
  CommandOutcome run = RunCommandKeepingTail(
      "for i in 1 2 3 4 5 6 7; do echo line $i; done; echo oops >&2; printf "
      "'50%%\\r100%%\\r\\n\\n'; exit 9",
      3);
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(run.tail, (std::vector<std::string>{"line 7", "oops", "100%"}));
  EXPECT_EQ(RunCommandKeepingTail("kill -9 $$", 3).status, 128 + 9);
  EXPECT_EQ(RunCommandKeepingTail("exec /nonexistent/program", 3).tail.size(), 1u);
}

// The process group the command wrote to group.txt has no member left.
bool GroupGone(const TempDir& dir) {
  const int group = std::atoi(dir.Read("group.txt").c_str());
  if (group <= 1) return false;
  return kill(-group, 0) != 0 && errno == ESRCH;
}

// Each command notes its process group first. Whatever it leaves running,
// the call returns and nothing of the group is left, not even a zombie.
TEST(System, NothingOfTheProgramOutlivesTheRun) {
  const std::string note = "cut -d' ' -f5 /proc/$$/stat > group.txt; ";
  struct Case {
    const char* name;
    std::string command;
    int limit;
    int status;
    bool left_running;
    std::vector<std::string> tail;
  } cases[] = {
      {"sleeps past its limit",
       note + "echo waiting for a key; sleep 1000",
       1,
       kCommandStopped,
       false,
       {"waiting for a key"}},
      {"closes its output and sleeps on",
       note + "exec >&- 2>&-; sleep 1000",
       1,
       kCommandStopped,
       false,
       {}},
      // Only SIGKILL, after the grace, ends it.
      {"ignores SIGTERM", note + "trap '' TERM; sleep 1000", 1, kCommandStopped, false, {}},
      // The shell is done at once; its child holds the pipe open. No limit
      // at all: the end of the shell ends the wait.
      {"leaves a background child", note + "sleep 1000 & echo started", 0, 0, true, {"started"}},
      {"leaves a child in the background and fails", note + "sleep 1000 & exit 4", 0, 4, true, {}},
      {"ends in time", note + "echo done", 5, 0, false, {"done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const CommandOutcome run = RunCommandKeepingTail(c.command, 3, c.limit);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.left_running, c.left_running);
    EXPECT_EQ(run.tail, c.tail);
    EXPECT_TRUE(GroupGone(dir)) << dir.Read("group.txt");
  }
}

}  // namespace
}  // namespace quasp::platform
