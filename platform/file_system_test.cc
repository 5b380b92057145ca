/*
 * Checks the DOS-style file layer against real files: wildcard matching, directory listing and its
 * order, packed dates, rename, delete and whole-file replacement. Tests that touch the disk first
 * create a TempDir, fill it through host paths, then call the layer with relative DOS names, often
 * in another case, so case-insensitive lookup is exercised along the way. Results are read back
 * through the TempDir, and failures are compared as DOS error numbers.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quasp::platform {
namespace {

using test_support::TempDir;

// Turns a raised RuntimeError into its number, with 0 meaning nothing was raised. The parameter is
// a plain function pointer, so the lambdas passed in cannot capture and must spell out their names
// as literals. Any other exception type passes through and fails the test.
int ErrorOf(void (*f)()) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

TEST(FileSystem, WildcardMatchesLikeDos) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.PKT", "0A1F3C7E.PKT", true},
      {"*.PKT", "0a1f3c7e.pkt", true},
      {"*.PKT", "0A1F3C7E.PKTX", false},
      {"*.PKT", "PKT", false},
      {"MSG?001.$$$", "MSGH001.$$$", true},
      {"MSG?001.$$$", "MSGH002.$$$", false},
      {"MSG?001.$$$", "MSG001.$$$", false},
      {"*.MO?", "0000FFFE.MO0", true},
      {"*.MO?", "0000FFFE.MO", true},  // ? also matches the end
      {"*.MO?", "0000FFFE.TU0", false},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"README", "readme", true},
      {"README", "README.TXT", false},
      {"MSGH*.BBS", "msgh001.bbs", true},
      {"MSGH*X.BBS", "MSGH001.BBS", true},  // nothing after * counts
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"*.GZ", "X.TAR.GZ", true},  // the extension follows the last dot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
  }
}

TEST(FileSystem, FindMatchingListsUpperCasedNamesWithDetails) {
  TempDir dir;
  dir.MakeDir("In/sub.pkt");
  dir.Write("In/a1.pkt", "12345");
  dir.Write("In/B2.PKT", "");
  dir.Write("In/c3.txt", "");
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // A negative value lets mktime work out daylight saving itself, so the file's local time stays
  // 14:05:09 in whatever zone the test runs.
  tm.tm_isdst = -1;
  utimbuf times{mktime(&tm), mktime(&tm)};
  utime((dir.path() + "/In/a1.pkt").c_str(), &times);

  std::vector<FoundFile> files = FindMatching("IN\\*.PKT", kAttrFiles);
  std::vector<std::string> names;
  for (const FoundFile& f : files) names.push_back(f.name);
  // B2.PKT keeps the time it was written, so its place relative to a1.pkt depends on the clock;
  // sorting leaves only the set of names under test.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A1.PKT", "B2.PKT"}));
  auto a1 = std::find_if(files.begin(), files.end(),
                         [](const FoundFile& f) { return f.name == "A1.PKT"; });
  ASSERT_NE(a1, files.end());
  EXPECT_EQ(a1->size, 5u);
  // Years count from 1980, so 2026 is stored as 46, above four bits of month and five of day.
  EXPECT_EQ(a1->date, (46 << 9) | (3 << 5) | 7);
  // Seconds are stored halved: 9 becomes 4 and the odd second is lost.
  EXPECT_EQ(a1->time, (14 << 11) | (5 << 5) | 4);

  std::vector<FoundFile> with_dirs = FindMatching("in/SUB.*", kAttrDirectories);
  ASSERT_EQ(with_dirs.size(), 1u);
  EXPECT_EQ(with_dirs[0].name, "SUB.PKT");
  EXPECT_EQ(with_dirs[0].attribute & kAttrDirectoryBit, kAttrDirectoryBit);
  EXPECT_TRUE(FindMatching("IN\\SUB.*", kAttrFiles).empty());
  EXPECT_TRUE(FindMatching("NOWHERE\\*.*", kAttrFiles).empty());
}

// Packets and bundles are taken in their arrival order: oldest first, and
// files of the same moment by name.
TEST(FileSystem, FindMatchingListsOldestFirstThenByName) {
  TempDir dir;
  const struct {
    const char* name;
    long mtime;
  } files[] = {{"z.pkt", 1000}, {"a.pkt", 3000}, {"m.pkt", 2000}, {"b.pkt", 2000}, {"c.pkt", 500}};
  dir.MakeDir("arrived");
  for (const auto& f : files) {
    dir.Write(std::string("arrived/") + f.name, "");
    // The time is set after the write, which would otherwise stamp the file with the current time.
    utimbuf times{f.mtime, f.mtime};
    utime((dir.path() + "/arrived/" + f.name).c_str(), &times);
  }
  std::vector<std::string> names;
  for (const FoundFile& f : FindMatching("ARRIVED\\*.PKT", kAttrFiles)) {
    names.push_back(f.name);
  }
  // B.PKT and M.PKT share time 2000, so the name decides between them; creation order was
  // different.
  EXPECT_EQ(names, (std::vector<std::string>{"C.PKT", "Z.PKT", "B.PKT", "M.PKT", "A.PKT"}));
}

TEST(FileSystem, DosDateClampsBefore1980) {
  // Time 0 falls before the first DOS year, so the result is 1 January 1980: year 0, month 1, day
  // 1.
  EXPECT_EQ(DosDate(0), (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(DosTime(0), 0);
}

TEST(FileSystem, MakeDirectoryUnderCaseInsensitiveParentKeepsGivenCase) {
  TempDir dir;
  dir.MakeDir("fido");
  MakeDirectory("FIDO\\NEWDIR");
  EXPECT_TRUE(dir.Exists("fido/NEWDIR"));
  EXPECT_TRUE(PathExists("fido\\newdir"));
  // An existing directory gives 75, while a missing parent gives 76.
  EXPECT_EQ(ErrorOf([] { MakeDirectory("FIDO\\NEWDIR"); }), 75);
  EXPECT_EQ(ErrorOf([] { MakeDirectory("NONE\\NEWDIR"); }), 76);
  EXPECT_FALSE(PathExists("Z:\\NOT\\MAPPED"));
}

TEST(FileSystem, RenameRefusesAnExistingTargetReplaceDoesNot) {
  TempDir dir;
  dir.Write("a.pkt", "a");
  dir.Write("b.pkt", "b");
  EXPECT_EQ(ErrorOf([] { RenameFile("A.PKT", "B.PKT"); }), 75);
  EXPECT_EQ(dir.Read("b.pkt"), "b");
  RenameFile("A.PKT", "C.BAD");
  EXPECT_EQ(dir.Read("C.BAD"), "a");
  // The earlier rename took A.PKT away, so the missing source is reported as 53.
  EXPECT_EQ(ErrorOf([] { RenameFile("A.PKT", "D.PKT"); }), 53);
  ReplaceFile("C.BAD", "B.PKT");
  EXPECT_EQ(dir.Read("b.pkt"), "a");
  EXPECT_FALSE(dir.Exists("C.BAD"));
  SyncDirectoryOf("B.PKT");
}

TEST(FileSystem, DeleteFile) {
  TempDir dir;
  dir.Write("gone.pkt", "");
  DeleteFile("GONE.PKT");
  EXPECT_FALSE(dir.Exists("gone.pkt"));
  EXPECT_EQ(ErrorOf([] { DeleteFile("GONE.PKT"); }), 53);
  EXPECT_EQ(ErrorOf([] { DeleteFile("NODIR\\GONE.PKT"); }), 76);
}

TEST(ReplaceWholeFile, TemporaryNameBesideTheFile) {
  struct Case {
    const char* name;
    const char* temp;
  } cases[] = {
      {"QUASP.QSP", "QUASP.$$$"},
      {"C:\\GOLD\\AREAS.GLD", "C:\\GOLD\\AREAS.$$$"},
      {"/home/fido/goldarea", "/home/fido/goldarea.$$$"},
      {"DIR.X\\LINK", "DIR.X\\LINK.$$$"},
      {"ODD.$$$", "ODD.$$1"},
  };
  // A dot in a directory name does not count as an extension, and a name already ending in $$$
  // gets $$1 so the temporary never equals the file itself.
  for (const Case& c : cases) EXPECT_EQ(TemporaryNameFor(c.name), c.temp) << c.name;
}

TEST(ReplaceWholeFile, ReplacesAndLeavesNoTemporary) {
  TempDir dir;
  // The old text is longer than the new, so a leftover tail would show in the comparison.
  dir.Write("LINK.LOG", "a much longer old list\r\n");
  ReplaceWholeFile("LINK.LOG", "NEW\r\n");
  EXPECT_EQ(dir.Read("LINK.LOG"), "NEW\r\n");
  EXPECT_FALSE(dir.Exists("LINK.$$$"));
}

}  // namespace
}  // namespace quasp::platform
