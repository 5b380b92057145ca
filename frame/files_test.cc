/*
 * Checks the path, search, delete, rename, directory and copy helpers against real files. Each
 * test that touches the disk first makes a TempDir; the relative names given to the helpers
 * resolve inside it, and the log they write is read back from there as QUASP.LOG. Results are
 * judged by what is on disk, by the log text and by the error raised.
 */
#include "frame/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/console.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

namespace quasp::frame {
namespace {

using test_support::TempDir;

TEST(FilesPath, DirPathAndStripSlash) {
  struct Case {
    const char* path;
    const char* dir_path;
    const char* stripped;
  } cases[] = {
      {"c:\\mail", "C:\\MAIL\\", "c:\\mail"},
      {"C:\\MAIL\\", "C:\\MAIL\\", "C:\\MAIL"},
      {"", "", ""},
      {"\\", "\\", ""},
      {"area1\\\\", "AREA1\\\\", "area1\\"},  // only one slash goes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPath(c.path), c.dir_path) << c.path;
    EXPECT_EQ(StripSlash(c.path), c.stripped) << c.path;
  }
}

TEST(FilesFind, SearchAndFoundFileInformation) {
  TempDir dir;
  dir.Write("a.pkt", "12345");
  dir.Write("B.PKT", "1");
  dir.Write("c.txt", "");
  dir.MakeDir("SUB.PKT");

  std::vector<std::string> names;
  for (const platform::FoundFile& f : FindFiles("*.pkt", 7)) names.push_back(f.name);
  // Sorted so that the check does not depend on the order in which the search lists the files.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.PKT", "B.PKT"}));

  // A search is a list of its own: looking up other files while walking it
  // (as a loop that deletes or creates files does) changes nothing in it.
  std::vector<platform::FoundFile> walk = FindFiles("*.*", 7);
  // The three regular files; mask 7 leaves out the directory SUB.PKT.
  ASSERT_EQ(walk.size(), 3u);
  for (const platform::FoundFile& f : walk) {
    EXPECT_TRUE(FileExists("C.TXT", 7)) << f.name;
    EXPECT_FALSE(FileExists("NONE.*", 7));
  }

  std::optional<platform::FoundFile> a = FindFile("A.PKT", 7);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 5u);
  EXPECT_NE(a->date, 0);
  EXPECT_FALSE(FindFile("NONE.*", 7));
  EXPECT_TRUE(FileExists("A.PKT", 7));
  EXPECT_FALSE(FileExists("SUB.PKT", 7));
  // The same name that mask 7 missed is found with mask 16, and in lower case.
  EXPECT_TRUE(FileExists("sub.pkt", 16));
  EXPECT_FALSE(FileExists("NOWHERE\\*.*", 7));
  EXPECT_FALSE(FileExists("*.MSG", 7));
}

TEST(Files, DeleteMakeEmptyAndRename) {
  TempDir dir;
  dir.Write("OLD.PKT", "data");
  DeleteIfExists("MISSING.PKT");  // nothing to do, no failure
  MakeEmptyFile("OLD.PKT");
  EXPECT_EQ(dir.Read("OLD.PKT"), "");
  MakeEmptyFile("NEW.PKT");
  EXPECT_TRUE(dir.Exists("NEW.PKT"));
  DeleteIfExists("new.pkt");
  EXPECT_FALSE(dir.Exists("NEW.PKT"));

  dir.MakeDir("OUT");
  dir.Write("OUT/X.PKT", "x");
  // DirPath turns "out" into "OUT\", which is how the lower-case setting reaches the directory
  // made above.
  RenameIn("out", "X.PKT", "X.BAD");
  EXPECT_EQ(dir.Read("OUT/X.BAD"), "x");
  dir.Write("OUT/Y.PKT", "y");
  // X.BAD is still there from the first rename, and a rename must raise an error rather than
  // replace it.
  EXPECT_THROW(RenameIn("OUT", "Y.PKT", "X.BAD"), platform::RuntimeError);
}

TEST(Files, EnsureDirectoryCreatesTheLastLevelAndLogsIt) {
  TempDir dir;
  EnsureDirectory("INBOUND\\");
  EXPECT_TRUE(dir.Exists("INBOUND"));
  dir.Write("TAKEN", "a file");
  EnsureDirectory("TAKEN\\");  // a file of that name counts as existing
  EnsureDirectory("INBOUND\\");
  const std::string log = dir.Read("QUASP.LOG");
  // The two spaces end the time stamp of the log line. The path is logged as passed in, with its
  // trailing backslash.
  EXPECT_NE(log.find("  Creating INBOUND\\\r\n"), std::string::npos) << log;
  // Searching on from just past the first match shows that neither the file TAKEN nor the second
  // INBOUND call logged a creation. The log was read before the failing call below, which logs its
  // own line first.
  EXPECT_EQ(log.find("Creating", log.find("Creating") + 1), std::string::npos) << log;
  try {
    EnsureDirectory("NO\\SUCH\\");
    FAIL() << "a missing parent must fail";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number(), platform::kPathNotFound);
  }
}

TEST(FilesCopyFile, CopiesInChunksOfAtMost8192) {
  TempDir dir;
  std::string data(2 * 8192 + 100, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values, and a copy that altered zeros or
  // line ends would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  dir.Write("SRC.BIN", data);
  // 50000 bytes against 16484, so a destination that was overwritten but not cut short would keep
  // a tail of 'z'.
  dir.Write("DST.BIN", std::string(50000, 'z'));  // longer: must not survive
  std::vector<size_t> chunks;
  CopyFile("SRC.BIN", "DST.BIN", [&](size_t n) { chunks.push_back(n); });
  EXPECT_EQ(chunks, (std::vector<size_t>{8192, 8192, 100}));
  EXPECT_EQ(dir.Read("DST.BIN"), data);

  dir.Write("EMPTY", "");
  chunks.clear();
  CopyFile("EMPTY", "COPY", [&](size_t n) { chunks.push_back(n); });
  EXPECT_TRUE(chunks.empty());
  EXPECT_TRUE(dir.Exists("COPY"));
  EXPECT_EQ(dir.Read("COPY"), "");
}

TEST(FilesCopyFile, MissingSourceLogsAndEndsTheProgram) {
  TempDir dir;
  // Empties the output buffer first, so that earlier text does not land in the capture.
  platform::FlushOutput();
  testing::internal::CaptureStdout();
  try {
    CopyFile("GONE.BIN", "DST.BIN");
    // Unlike FAIL, this does not return from the test, so the capture is still ended below.
    ADD_FAILURE() << "the program must end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // The message may still be buffered and has to reach standard output before the capture ends.
  platform::FlushOutput();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("input file GONE.BIN not found."),
            std::string::npos);
  EXPECT_NE(dir.Read("QUASP.LOG").find("  Copy function: input file GONE.BIN not found.\r\n"),
            std::string::npos);
  // The source is checked before the destination is created, so no empty file is left behind.
  EXPECT_FALSE(dir.Exists("DST.BIN"));
}

}  // namespace
}  // namespace quasp::frame
