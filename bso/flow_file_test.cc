/*
 * Exercises the flow file and busy flag code on real files in a temporary directory, with files
 * written by hand to stand for what a mailer or an ended run leaves. The flow file test builds on
 * one file from step to step, so its expectations depend on their order. The flag tests tell
 * owners apart by the process number in the flag's text: this process, its parent, or a number far
 * too high to be in use.
 */
#include "bso/flow_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "bso/busy_flag.h"
#include "tests/support/temp_dir.h"

namespace quasp::bso {
namespace {

TEST(FlowFile, AppendKeepsEveryLineTheMailerLeft) {
  test_support::TempDir dir;
  const std::string flow = dir.path() + "/01180005.flo";
  AppendFlowLine(flow, "#/out/a.mo0");
  EXPECT_EQ(dir.Read("01180005.flo"), "#/out/a.mo0\n") << "created when missing";

  // As a mailer leaves it mid-session: one line sent, a CR LF line, and the
  // last line without its end.
  dir.Write("01180005.flo", "~#/out/a.mo0\r\n^/files/b.zip\r\n#/out/c.tu0");
  // The last line has no end, so "\n#/out/d.we0\n" goes out in one write; without the leading line
  // end two paths would run together as "#/out/c.tu0#/out/d.we0".
  AppendFlowLine(flow, "#/out/d.we0");
  EXPECT_EQ(dir.Read("01180005.flo"),
            "~#/out/a.mo0\r\n^/files/b.zip\r\n#/out/c.tu0\n#/out/d.we0\n");

  EXPECT_TRUE(FlowHoldsLine(flow, "#/out/c.tu0"));
  EXPECT_TRUE(FlowHoldsLine(flow, "^/files/b.zip"));
  EXPECT_FALSE(FlowHoldsLine(flow, "#/out/a.mo0")) << "sent already";
  // Lines are compared whole, so the start of a waiting line is no match.
  EXPECT_FALSE(FlowHoldsLine(flow, "#/out/c.tu"));
  EXPECT_FALSE(FlowHoldsLine(dir.path() + "/none.flo", "#/out/c.tu0"));

  EXPECT_FALSE(AppendFlowLineOnce(flow, "#/out/d.we0"));
  EXPECT_TRUE(AppendFlowLineOnce(flow, "#/out/a.mo0"));
  EXPECT_EQ(dir.Read("01180005.flo"),
            "~#/out/a.mo0\r\n^/files/b.zip\r\n#/out/c.tu0\n#/out/d.we0\n#/out/a.mo0\n");
}

// BusyFlag judges age by the modification time, which this sets back. It must run after the file
// is written, as writing makes it new again.
void SetAge(const std::string& path, int minutes) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - minutes * 60;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(BusyFlag, TakenOnceRemovedAfterAndLeftOnesTakenOver) {
  test_support::TempDir dir;
  const std::string stem = dir.path() + "/01180005";
  {
    BusyFlag first(stem, 60);
    ASSERT_TRUE(first.held());
    EXPECT_EQ(first.name(), stem + ".bsy");
    // This process is alive and the flag is new, so it is not taken over. `second` is destroyed
    // first and, not holding the flag, leaves the file for `first` to remove.
    BusyFlag second(stem, 60);
    EXPECT_FALSE(second.held()) << "one holder at a time";
  }
  EXPECT_FALSE(dir.Exists("01180005.bsy")) << "removed by its holder only";

  struct Case {
    const char* label;
    std::string text;
    int age_minutes;
    bool taken;
  } cases[] = {
      {"another program's, fresh", " 4242\n", 59, false},
      {"another program's, older than the busy age", " 4242\n", 61, true},
      {"this program's, its process running", "quasp " + std::to_string(getpid()) + "\n", 0,
       false},
      {"this program's, its number now another program's",
       "quasp " + std::to_string(getppid()) + "\n", 0, true},
      {"this program's, its process gone", "quasp 2147483646\n", 0, true},
  };
  for (const Case& c : cases) {
    dir.Write("01180005.bsy", c.text);
    SetAge(stem + ".bsy", c.age_minutes);
    {
      // The limit is 60 minutes, or 3600 seconds: 59 minutes (3540) is too young for another
      // program's flag, 61 (3660) is old enough.
      BusyFlag flag(stem, 60);
      EXPECT_EQ(flag.held(), c.taken) << c.label;
    }
    EXPECT_EQ(dir.Exists("01180005.bsy"), !c.taken) << c.label;
    std::remove((stem + ".bsy").c_str());
  }
}

TEST(BusyFlag, FlagsOfKilledRunsAreRemovedAndNoOtherOnes) {
  test_support::TempDir dir;
  for (const char* d : {"outbound", "outbound.001", "outbound/011815b3.pnt", "other.001"}) {
    std::filesystem::create_directory(dir.path() + "/" + d);
  }
  const std::string gone = "quasp 2147483646\n";
  const std::string running = "quasp " + std::to_string(getpid()) + "\n";
  struct File {
    std::string name;
    std::string text;
    bool removed;
  } files[] = {
      {"outbound/01180005.bsy", gone, true},
      {"outbound/01180006.bsy", running, false},
      {"outbound/01180007.bsy", " 4242\n", false},     // another program's
      {"outbound/01180008.bsy.2147483646", "", true},  // one in the making
      {"outbound/01180009.bsy." + std::to_string(getpid()), "", false},
      {"outbound/01180005.flo", gone, false},
      {"outbound.001/007b11d7.bsy", gone, true},
      {"outbound/011815b3.pnt/00000001.bsy", gone, true},
      {"other.001/007b11d7.bsy", gone, false},  // not an outbound of ours
  };
  for (const File& f : files) dir.Write(f.name, f.text);
  // Zone directories are looked for beside OUTBOUND: "outbound.001" is "outbound." plus three
  // characters, while "other.001" does not begin that way.
  RemoveLeftFlags(dir.path() + "/outbound");
  for (const File& f : files) EXPECT_EQ(dir.Exists(f.name), !f.removed) << f.name;
}

}  // namespace
}  // namespace quasp::bso
