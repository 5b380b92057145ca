#include "frame/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

namespace quasp::frame {
namespace {

// What the console wrote to standard output while `body` ran.
std::string Captured(const std::function<void()>& body) {
  platform::FlushOutput();
  ::testing::internal::CaptureStdout();
  body();
  platform::FlushOutput();
  return ::testing::internal::GetCapturedStdout();
}

std::string Letters(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

class ConsoleMono : public ::testing::Test {
 protected:
  void SetUp() override { SetOutputMethodForTest(kMono, 25); }
};

// A shadow screen of 25 rows laid out as after start-up: the print area is
// rows 11 to 25 and the cursor at its top.
class ConsoleScreen : public ::testing::Test {
 protected:
  void Use(int method) {
    SetOutputMethodForTest(method, 25);
    SetPrintArea(11, 25);
    ClearScreen();
  }
  void SetUp() override { Use(kDirect); }
  void TearDown() override { SetOutputMethodForTest(kMono, 25); }
};

// Plain output is read by cron mail, pipes and log scrapers: a line stays
// one line whatever its length, as the log holds it.
TEST_F(ConsoleMono, ShowLineKeepsLongLinesWhole) {
  for (size_t length : {0, 78, 79, 80, 200}) {
    const std::string text = Letters(length);
    EXPECT_EQ(Captured([&] { ShowLine(text, 7); }), text + "\n") << length;
  }
}

TEST_F(ConsoleMono, BytesReachTheTerminalAsCp437Glyphs) {
  // An ESC from a message must not reach the terminal as an escape.
  EXPECT_EQ(Captured([] { ShowText("a\x1b[2Jb\x10\xFE", 12); }),
            "a\xE2\x86\x90[2Jb\xE2\x96\xBA\xE2\x96\xA0");
  EXPECT_EQ(Captured([] { ShowText("x\r\ny", 0); }), "x\r\ny");
  EXPECT_EQ(CurrentColour(), 12);  // kept for later, though MONO shows none
}

// A CR or LF inside a line (a name from a message) cannot forge a line of
// its own: it shows as its glyph, and only the line's own end is a line end.
TEST_F(ConsoleMono, LineEndsInsideALineShowAsGlyphs) {
  EXPECT_EQ(Captured([] { ShowLine("Msg from A\r\n> 12:00:00  forged\x1b", 0); }),
            "Msg from A\xE2\x99\xAA\xE2\x97\x99> 12:00:00  forged\xE2\x86\x90\n");
}

TEST_F(ConsoleMono, CompileMarkerIsShownOnce) {
  SetCompileMarker(false);
  EXPECT_EQ(Captured([] {
              ShowCompileMarker();
              ShowCompileMarker();
            }),
            " ... ");
  SetCompileMarker(true);
  EXPECT_EQ(Captured([] { ShowCompileMarker(); }), "");
}

TEST_F(ConsoleMono, ScreenMethodsAreRefusedWithoutATerminal) {
  if (platform::StdoutIsTerminal()) GTEST_SKIP() << "standard output is a terminal";
  SetOutputMethod(kDirect);
  EXPECT_EQ(GetOutputMethod(), kMono);
  SetOutputMethod(kBios);
  EXPECT_EQ(GetOutputMethod(), kMono);
}

TEST_F(ConsoleScreen, ShowLineCutsAt79CharactersOnTheScreen) {
  const std::string text = Letters(200);
  EXPECT_EQ(Captured([&] { ShowLine(text, 14); }), "");  // tests draw nothing
  EXPECT_EQ(ScreenRowText(11), text.substr(0, 79) + " ");
  EXPECT_EQ(ScreenRowText(12), text.substr(79, 79) + " ");
  EXPECT_EQ(ScreenRowText(13), text.substr(158) + std::string(38, ' '));
  EXPECT_EQ(ScreenAttribute(13, 42), 14);
  EXPECT_EQ(CursorRow(), 14);
  EXPECT_EQ(CursorColumn(), 1);

  ShowLine(Letters(78), 0);
  EXPECT_EQ(ScreenRowText(14), Letters(78) + "  ");
  EXPECT_EQ(CursorRow(), 15);
}

TEST_F(ConsoleScreen, ColourZeroKeepsTheCurrentColour) {
  ShowText("a", 12);
  ShowText("b", 0);
  ShowText("c", 31);
  EXPECT_EQ(ScreenAttribute(11, 1), 12);
  EXPECT_EQ(ScreenAttribute(11, 2), 12);
  EXPECT_EQ(ScreenAttribute(11, 3), 31);
  EXPECT_EQ(CurrentColour(), 31);
}

TEST_F(ConsoleScreen, DirectHandlesLineControlsAndTheRightEdge) {
  MoveCursor(12, 5, true);
  ShowText("ab\rX\n\a\x10", 7);
  EXPECT_EQ(ScreenRowText(12).substr(0, 6), "X   ab");
  // LF keeps the column; BEL is skipped; other control bytes are stored.
  EXPECT_EQ(ScreenRowText(13).substr(0, 3), " \x10 ");
  MoveCursor(14, 78, true);
  ShowText("xyz", 0);  // the last character lands in column 80
  EXPECT_EQ(ScreenRowText(14).substr(77), "xyz");
  EXPECT_EQ(CursorRow(), 15);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleScreen, DirectShowsLineEndsInsideALineAsGlyphs) {
  MoveCursor(12, 1, true);
  ShowLine("ab\rX\nc", 7);
  EXPECT_EQ(ScreenRowText(12).substr(0, 6), "ab\rX\nc");
  EXPECT_EQ(CursorRow(), 13);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleScreen, BiosShowsControlCharactersAsGlyphs) {
  Use(kBios);
  ShowText("a\r\n\a", 7);
  EXPECT_EQ(ScreenRowText(11).substr(0, 5), "a\r\n\a ");
  EXPECT_EQ(CursorColumn(), 5);
  MoveCursor(11, 80, true);
  ShowText("z", 0);
  EXPECT_EQ(CursorRow(), 12);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleScreen, PrintAreaScrollsAndTheBoxRowsStay) {
  MoveCursor(10, 1, true);
  ShowText("box row", 11);
  MoveCursor(24, 1, true);
  ShowLine("line 24", 15);
  ShowLine("line 25", 15);  // on the last row: the area scrolls up by one
  EXPECT_EQ(ScreenRowText(10).substr(0, 7), "box row");
  EXPECT_EQ(ScreenRowText(23).substr(0, 7), "line 24");
  EXPECT_EQ(ScreenRowText(24).substr(0, 7), "line 25");
  EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
  EXPECT_EQ(ScreenAttribute(25, 1), 15);  // blanked in the current colour
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);

  // With the whole screen as print area the top row scrolls away as well.
  SetPrintArea(1, 25);
  MoveCursor(25, 1, true);
  NewLine();
  EXPECT_EQ(ScreenRowText(9).substr(0, 7), "box row");
}

TEST_F(ConsoleScreen, OutputAfterTheScreenIsPreparedStartsBelowTheBox) {
  // As start-up does it: clear with the whole screen as print area, then
  // set rows 11 to the last aside for output.
  SetOutputMethodForTest(kDirect, 50);
  ClearScreen();
  SetPrintArea(11, ScreenRows());
  EXPECT_EQ(CursorRow(), 11);
  MoveCursor(50, 1, true);
  ShowLine("last", 15);
  EXPECT_EQ(ScreenRowText(49).substr(0, 4), "last");
  EXPECT_EQ(CursorRow(), 50);
  // A cursor already inside the area stays where it is.
  MoveCursor(30, 7, true);
  SetPrintArea(1, 50);
  EXPECT_EQ(CursorRow(), 30);
  EXPECT_EQ(CursorColumn(), 7);
}

TEST_F(ConsoleScreen, PagesKeepTheirOwnScreens) {
  ShowLine("main screen", 15);
  SelectPage(1);
  ClearScreen();
  EXPECT_EQ(ScreenRowText(11), std::string(80, ' '));
  ShowLine("external program", 7);
  SelectPage(0);
  EXPECT_EQ(ScreenRowText(11).substr(0, 11), "main screen");
  EXPECT_EQ(CursorRow(), 12);
}

TEST_F(ConsoleScreen, LogAndShowMarksTheScreenLine) {
  test_support::TempDir dir;
  LogAndShow("");
  LogAndShow("Toss function.");
  EXPECT_EQ(ScreenRowText(11).substr(0, 3), "\xFE  ");
  EXPECT_EQ(ScreenRowText(12).substr(0, 16), "\xFE Toss function.");
  EXPECT_EQ(ScreenAttribute(12, 1), 15);
  const std::string log = dir.Read("QUASP.LOG");
  // "> hh:mm:ss  " + text + CR LF for each.
  ASSERT_EQ(log.size(), 12u + 2 + 12 + 14 + 2) << log;
  EXPECT_EQ(log.substr(10, 4), "  \r\n");
  EXPECT_EQ(log.substr(24), "  Toss function.\r\n");
}

TEST(ConsoleLog, LineFormatAndControlCharacters) {
  test_support::TempDir dir;
  LogRawLine("");
  LogRawLine("----------  header");
  LogLine("Toss function.");
  LogLine("From: Evil\x1b[2J\r\nfake line\x7F\x10.");
  const std::string log = dir.Read("QUASP.LOG");
  const std::regex expected(
      "\r\n----------  header\r\n"
      "> [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  Toss function\\.\r\n"
      "> [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  From: Evil\\?\\[2J\\?\\?fake line\\?\\?\\.\r\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(ConsoleLog, UnwritableLogIsARuntimeError) {
  test_support::TempDir dir;
  dir.MakeDir("QUASP.LOG");  // a directory where the log should be
  EXPECT_THROW(LogLine("lost"), platform::RuntimeError);
}

}  // namespace
}  // namespace quasp::frame
