/*
 * Resolves DOS names against real entries made in a temporary directory and compares the host
 * paths that come back. The relative names work because that directory is the working directory
 * during the test. Drive letters are looked up in the process environment, so the drive test
 * clears what it sets.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quasp::platform {
namespace {

using test_support::TempDir;

TEST(DosPath, ComponentsMatchExistingEntriesWhateverTheirCase) {
  TempDir dir;
  dir.MakeDir("msgbase/Area1");
  dir.Write("msgbase/Area1/msgh001.bbs", "");
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"MSGBASE\\AREA1\\MSGH001.BBS", "msgbase/Area1/msgh001.bbs"},
      {"msgbase/area1/MsgH001.Bbs", "msgbase/Area1/msgh001.bbs"},
      // Missing entries keep the case given, also below the missing one.
      {"MSGBASE\\AREA2\\MSGH001.BBS", "msgbase/AREA2/MSGH001.BBS"},
      {"MSGBASE\\AREA1\\", "msgbase/Area1/"},
      {"MSGBASE\\..\\MSGBASE\\.\\AREA1", "msgbase/../msgbase/./Area1"},
      {"", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
  }
  EXPECT_EQ(HostPath(dir.path() + "\\MSGBASE"), dir.path() + "/msgbase");
}

TEST(DosPath, ExactCaseMatchWins) {
  TempDir dir;
  dir.Write("Name.TXT", "a");
  // The two names differ only in case, so this needs a case-sensitive file system. The exact
  // spelling is looked up before the directory is scanned; a scan alone could return either entry.
  dir.Write("NAME.TXT", "b");
  EXPECT_EQ(HostPath("NAME.TXT"), "NAME.TXT");
  EXPECT_EQ(HostPath("Name.TXT"), "Name.TXT");
}

TEST(DosPath, DrivesMapThroughTheEnvironment) {
  TempDir dir;
  dir.MakeDir("fido/in");
  setenv("QUASP_DRIVE_C", (dir.path() + "/fido").c_str(), 1);
  EXPECT_EQ(HostPath("C:\\IN\\X.PKT"), dir.path() + "/fido/in/X.PKT");
  // With no separator after the colon, the rest still starts at the drive's mapped directory.
  EXPECT_EQ(HostPath("c:IN"), dir.path() + "/fido/in");
  unsetenv("QUASP_DRIVE_C");
  unsetenv("QUASP_DRIVE_Q");
  try {
    HostPath("Q:\\FIDO");
    FAIL() << "unmapped drive resolved";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), kPathNotFound);
  }
}

TEST(DosPath, NulInNameIsBadName) {
  try {
    // The explicit length, 5 + 1 + 11 = 17, carries the bytes past the NUL into the string.
    HostPath(std::string("A.PKT\0/etc/passwd", 17));
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), kBadFileName);
  }
}

TEST(DosPath, DirectoryForOthersIsAbsoluteWithTrailingSlash) {
  TempDir dir;
  dir.MakeDir("msgbase");
  EXPECT_EQ(HostDirectoryForOthers(dir.path() + "/MSGBASE\\"), dir.path() + "/msgbase/");
  EXPECT_EQ(HostDirectoryForOthers("MSGBASE\\"), dir.path() + "/msgbase/");
  EXPECT_TRUE(IsHostForm("/HOME/BBS"));
  EXPECT_FALSE(IsHostForm("C:\\BBS"));
  EXPECT_FALSE(IsHostForm(""));
}

TEST(DosPath, ShellQuoteSurvivesTheShell) {
  EXPECT_EQ(ShellQuote("a b"), "'a b'");
  // An embedded quote ends the quoted run, adds an escaped quote and starts a new run.
  EXPECT_EQ(ShellQuote("it's;$(rm x)"), "'it'\\''s;$(rm x)'");
}

}  // namespace
}  // namespace quasp::platform
