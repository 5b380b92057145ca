/*
 * Checks the helper routines against fixed expected values, from number texts and address parts to
 * binary fields, directory search and file copying. The tests that touch files create a TempDir
 * first and then use bare names, which resolve inside it, as does the QUASP.LOG that some of them
 * read back. Failures are expected as exceptions: RuntimeError for file errors, ProgramEnd where
 * the helper ends the run.
 */
#include "frame/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/console.h"
#include "platform/binary_file.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

namespace quasp::frame {
namespace {

using test_support::TempDir;

// Pins the clock for the tests of today's date texts.
class FixedClock {
 public:
  // The final 1 replaces a value already set. The destructor removes the variable instead of
  // restoring an earlier one, so these objects must not be nested.
  explicit FixedClock(const char* now) { setenv("QUASP_NOW", now, 1); }
  ~FixedClock() { unsetenv("QUASP_NOW"); }
};

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the tie and
// gives 3. In "2d1x" the D starts an exponent, 2 times 10, and the x ends the number; "1E" has no
// exponent digits and stays 1.
TEST(HelpersTextValue, ReadsTheLeadingNumberAndRoundsHalfToEven) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"2.5", 2},      {"3.5", 4},      {"-2.5", -2},    {"1.5", 2},       {"0.5", 0},
      {"2.51", 3},     {" 12abc", 12},  {"  -7", -7},    {"+3", 3},        {"", 0},
      {"abc", 0},      {"-", 0},        {".", 0},        {".75", 1},       {"1e2", 100},
      {"1E", 1},       {"2d1x", 20},    {"280/5", 280},  {"5.3.1", 5},     {"12 34", 12},
      {"99999", 32767}, {"-99999", -32768}, {"1e30", 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(TextValue(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(HelpersTextValue, LongValueKeeps32Bits) {
  EXPECT_EQ(LongTextValue("99999"), 99999);
  EXPECT_EQ(LongTextValue("-2.5"), -2);
  EXPECT_EQ(LongTextValue("3000000000"), 2147483647);
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // literal.
  EXPECT_EQ(LongTextValue("-3000000000"), -2147483647 - 1);
}

TEST(HelpersNumberText, IntTextTwoDigitsAndYesNo) {
  EXPECT_EQ(IntText(-7), "-7");
  EXPECT_EQ(IntText(0), "0");
  EXPECT_EQ(IntText(-32768), "-32768");
  EXPECT_EQ(LongText(2147483647), "2147483647");
  // 123 becomes "00123" and keeps "23"; -5 becomes "00-5" and keeps "-5", sign included.
  struct Two {
    int32_t value;
    const char* text;
  } twos[] = {{7, "07"}, {0, "00"}, {123, "23"}, {2026, "26"}, {-5, "-5"}};
  for (const Two& t : twos) EXPECT_EQ(TwoDigits(t.value), t.text) << t.value;
  struct Yes {
    const char* text;
    bool yes;
  } yeses[] = {{"yes", true}, {"YES", true}, {"yEs", true}, {"Y", false},
               {"NO", false}, {"", false},   {"YES ", false}};
  for (const Yes& y : yeses) EXPECT_EQ(YesNo(y.text), y.yes) << "\"" << y.text << "\"";
}

TEST(HelpersText, CaseAndTrimTouchOnlyAsciiAndBlanks) {
  EXPECT_EQ(UpperCase("c:\\mail\x84z"), "C:\\MAIL\x84Z");
  // Every byte value at every place of a text of two rounds and a tail:
  // only 'a'..'z' change, whatever stands beside them.
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 19; ++at) {
      // The filler is 'z' when the tested place is even and 0xFF when it is odd, so each byte
      // value is tried among letters that must change and among high bytes that must not.
      std::string text(19, static_cast<char>(at % 2 ? 0xFF : 'z'));
      text[at] = static_cast<char>(b);
      const std::string got = UpperCase(text);
      const char want = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
      ASSERT_EQ(got[at], want) << b << " at " << at;
      // Cuts out the byte under test and compares the 18 neighbours, which must not depend on it.
      ASSERT_EQ(got.substr(0, at) + got.substr(at + 1),
                std::string(18, static_cast<char>(at % 2 ? 0xFF : 'Z')))
          << b << " at " << at;
    }
  }
  EXPECT_EQ(RightTrim("  a b  "), "  a b");
  // A tab is not a blank: the blank after it goes, then the tab stops the trimming.
  EXPECT_EQ(Trim("  a b \t "), "a b \t");
  EXPECT_EQ(Trim("   "), "");
}

TEST(HelpersAddress, PartsOfAddressTexts) {
  struct Case {
    const char* text;
    int16_t zone, net, node, point;
    const char* domain;
  } cases[] = {
      {"9:999/99.1@othernet", 9, 999, 99, 1, "othernet"},
      {"9:999/99@othernet", 9, 999, 99, 0, "othernet"},
      {"2:280/5.3", 2, 280, 5, 3, ""},
      {"280/5", 280, 280, 5, 0, ""},  // no zone: the net is read from the start
      {"2:280/5@fido.net", 2, 280, 5, 0, "fido.net"},
  };
  // The domain row "fido.net" holds a dot after the "@", which must not be read as the start of a
  // point.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddrZone(c.text), c.zone);
    EXPECT_EQ(AddrNet(c.text), c.net);
    EXPECT_EQ(AddrNode(c.text), c.node);
    EXPECT_EQ(AddrPoint(c.text), c.point);
    EXPECT_EQ(AddrDomain(c.text), c.domain);
  }
}

TEST(HelpersField, LengthFields) {
  // 36 bytes are 1 for the length, 5 of text and 30 NULs.
  EXPECT_EQ(ToLengthField("Sysop", 36), "\x05Sysop" + std::string(30, '\0'));
  // At most n - 1 characters fit beside the length byte.
  EXPECT_EQ(ToLengthField("abcdef", 4), "\x03" "abc");
  EXPECT_EQ(ToLengthField("", 3), std::string(3, '\0'));
  // The field has room for all 300 characters, but one length byte can count no further than 255.
  EXPECT_EQ(ToLengthField(std::string(300, 'x'), 400).substr(0, 1), "\xFF");
  // Written over a longer field's bytes, the rest is NUL again; the byte
  // after the field stays.
  std::string room = ToLengthField("Long sender name", 36) + "!";
  PutLengthField("Sysop", room.data(), 36);
  EXPECT_EQ(room, ToLengthField("Sysop", 36) + "!");
  // The literal ends at its first NUL when it becomes a string_view, so the field is 8 bytes long
  // and the XX lies beyond the stated length of 5.
  EXPECT_EQ(FromLengthField("\x05SysopXX\0\0"), "Sysop");
  EXPECT_EQ(FromLengthField(ToLengthField("Sysop", 36)), "Sysop");
  // A length byte larger than the field takes only what the field holds.
  EXPECT_EQ(FromLengthField("\x09" "abc"), "abc");
  EXPECT_EQ(FromLengthField(""), "");
}

TEST(HelpersField, PaddedFieldsAndByteFilters) {
  // The explicit length 4 keeps the NULs; without it the expected string would end after "AB".
  EXPECT_EQ(PadNul("AB", 4), std::string("AB\0\0", 4));
  EXPECT_EQ(PadNul("ABCDEF", 4), "ABCD");
  EXPECT_EQ(PadBlanks("AB", 4), "AB  ");
  EXPECT_EQ(PadBlanks("ABCDEF", 4), "ABCD");
  EXPECT_EQ(NulTrim(std::string("name\0junk", 9)), "name");
  EXPECT_EQ(NulTrim("whole"), "whole");
  // The literal is split after \x8D because the following b would be read as another hex digit.
  // Only 0x8D goes; the plain 0x0D stays.
  EXPECT_EQ(StripSoftReturns("a\x8D" "b\x8D\r"), "ab\r");
  EXPECT_EQ(StripLineFeeds("a\r\nb\n"), "a\rb");
}

TEST(HelpersField, KludgeAndNulTextInAFile) {
  TempDir dir;
  {
    // The inner block ends the writing object's life before the file is read back.
    platform::BinaryFile file("K.BIN", platform::BinaryFile::Mode::kCreate);
    PutKludge("MSGID: 2:280/5 1234abcd", file);
    // 17 bytes are 5 + 1 + 6 + 1 + 4, so "tail" is written without a closing NUL.
    file.Write(std::string("first\0second\0tail", 17));
  }
  EXPECT_EQ(dir.Read("K.BIN").substr(0, 25), "\x01MSGID: 2:280/5 1234abcd\r");
  platform::BinaryFile file("K.BIN", platform::BinaryFile::Mode::kRead);
  // Skips the kludge line: 1 + 23 + 1 bytes.
  file.Seek(25);
  EXPECT_EQ(ReadNulText(file), "first");
  EXPECT_EQ(ReadNulText(file), "second");
  EXPECT_EQ(ReadNulText(file), "tail");  // the end of the file ends it too
  EXPECT_EQ(ReadNulText(file), "");
}

TEST(HelpersDate, NamesAndTodaysTexts) {
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
  FixedClock clock("1999-03-07 14:05:09");  // a Sunday
  EXPECT_EQ(DateText(), "07-Mar-1999");
  EXPECT_EQ(DayName(), "Sun");
  const uint32_t packed = DosPackedNow();
  // The year is counted from 1980, so 1999 is stored as 19 above four bits of month and five of
  // day.
  EXPECT_EQ(packed >> 16, (19u << 9) | (3u << 5) | 7u);
  EXPECT_EQ((packed >> 11) & 31, 14u);
  EXPECT_EQ((packed >> 5) & 63, 5u);
}

TEST(HelpersDate, ShiftsAreLogical) {
  // An arithmetic shift would copy the top bit down and give 0xFFFFFFFF.
  EXPECT_EQ(ShiftRight32(0x80000000u, 31), 1u);
  EXPECT_EQ(ShiftRight32(0xFFFF0000u, 16), 0xFFFFu);
  EXPECT_EQ(ShiftLeft32(0x0001FFFFu, 16), 0xFFFF0000u);
  EXPECT_EQ(ShiftLeft32(5, 0), 5u);
  // C++ leaves a 32-bit shift by 32 undefined, so the helper has to handle this count itself.
  EXPECT_EQ(ShiftLeft32(5, 32), 0u);
}

TEST(HelpersPath, DirPathAndStripSlash) {
  // An empty path must stay empty: adding a "\" would turn it into the root directory.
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

TEST(HelpersFind, SearchAndFoundFileInformation) {
  TempDir dir;
  dir.Write("a.pkt", "12345");
  dir.Write("B.PKT", "1");
  dir.Write("c.txt", "");
  // A directory whose name fits *.pkt, to show that mask 7 leaves it out.
  dir.MakeDir("SUB.PKT");

  std::vector<std::string> names;
  for (const platform::FoundFile& f : FindFiles("*.pkt", 7)) names.push_back(f.name);
  // Sorted because the order of the search is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.PKT", "B.PKT"}));

  // A search is a list of its own: looking up other files while walking it
  // (as a loop that deletes or creates files does) changes nothing in it.
  std::vector<platform::FoundFile> walk = FindFiles("*.*", 7);
  // Three files, without the SUB.PKT directory. An empty list would let the loop below pass
  // without checking anything.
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
  EXPECT_TRUE(FileExists("sub.pkt", 16));
  // A missing directory counts as no match, not as an error.
  EXPECT_FALSE(FileExists("NOWHERE\\*.*", 7));
  EXPECT_FALSE(FileExists("*.MSG", 7));
}

TEST(HelpersFile, DeleteMakeEmptyAndRename) {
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
  RenameIn("out", "X.PKT", "X.BAD");
  EXPECT_EQ(dir.Read("OUT/X.BAD"), "x");
  dir.Write("OUT/Y.PKT", "y");
  // Renaming onto a name already taken must throw, not replace the file.
  EXPECT_THROW(RenameIn("OUT", "Y.PKT", "X.BAD"), platform::RuntimeError);
}

TEST(HelpersFile, EnsureDirectoryCreatesTheLastLevelAndLogsIt) {
  TempDir dir;
  EnsureDirectory("INBOUND\\");
  EXPECT_TRUE(dir.Exists("INBOUND"));
  dir.Write("TAKEN", "a file");
  EnsureDirectory("TAKEN\\");  // a file of that name counts as existing
  EnsureDirectory("INBOUND\\");
  const std::string log = dir.Read("QUASP.LOG");
  EXPECT_NE(log.find("  Creating INBOUND\\\r\n"), std::string::npos) << log;
  // Searches again just past the first hit: the two calls that found an existing entry must log
  // nothing.
  EXPECT_EQ(log.find("Creating", log.find("Creating") + 1), std::string::npos) << log;
  try {
    // Two levels are missing and only the last would be created, so the absent parent NO makes the
    // call fail.
    EnsureDirectory("NO\\SUCH\\");
    FAIL() << "a missing parent must fail";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number(), platform::kPathNotFound);
  }
}

TEST(HelpersCopyFile, CopiesInChunksOfAtMost8192) {
  TempDir dir;
  std::string data(2 * 8192 + 100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  dir.Write("SRC.BIN", data);
  dir.Write("DST.BIN", std::string(50000, 'z'));  // longer: must not survive
  std::vector<size_t> chunks;
  CopyFile("SRC.BIN", "DST.BIN", [&](size_t n) { chunks.push_back(n); });
  // The source is 16484 bytes, which is 8192 + 8192 + 100; the last chunk reports its real size.
  EXPECT_EQ(chunks, (std::vector<size_t>{8192, 8192, 100}));
  EXPECT_EQ(dir.Read("DST.BIN"), data);

  dir.Write("EMPTY", "");
  chunks.clear();
  CopyFile("EMPTY", "COPY", [&](size_t n) { chunks.push_back(n); });
  // An empty source reports no chunk, not one of size 0, yet the destination is still created.
  EXPECT_TRUE(chunks.empty());
  EXPECT_TRUE(dir.Exists("COPY"));
  EXPECT_EQ(dir.Read("COPY"), "");
}

TEST(HelpersCopyFile, MissingSourceLogsAndEndsTheProgram) {
  TempDir dir;
  // Flushes earlier output first, so that it does not land in the captured text.
  platform::FlushOutput();
  testing::internal::CaptureStdout();
  try {
    CopyFile("GONE.BIN", "DST.BIN");
    // Unlike FAIL, this does not leave the test at once, so the capture started above is still
    // ended below.
    ADD_FAILURE() << "the program must end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // Pushes out text still buffered, or the message could be absent from the capture.
  platform::FlushOutput();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("input file GONE.BIN not found."),
            std::string::npos);
  EXPECT_NE(dir.Read("QUASP.LOG").find("  Copy function: input file GONE.BIN not found.\r\n"),
            std::string::npos);
  // The missing source must be noticed before the destination is created.
  EXPECT_FALSE(dir.Exists("DST.BIN"));
}

TEST(HelpersStepScope, GivesTheCallersCodeBack) {
  platform::Step(5203);
  {
    // Saves 5203 before setting 1401. Next changes only the current code, so the closing brace
    // still brings back 5203.
    StepScope step(1401);
    EXPECT_EQ(platform::CurrentStep(), 1401);
    step.Next(1402);
    EXPECT_EQ(platform::CurrentStep(), 1402);
  }
  EXPECT_EQ(platform::CurrentStep(), 5203);
}

}  // namespace
}  // namespace quasp::frame
