/*
 * Draws the status box on the console's screen and reads the cells back, comparing both characters
 * and colour attributes. The fixture gives each test a cleared 25-row screen with the print area
 * on the log rows, and switches to mono afterwards. The box's state is one static object that
 * outlives a test, so each test begins with DrawProgressBox, which empties the bars and forgets
 * the tag. Reading straight after an update works because updates are drawn at once when the
 * screen is not a live terminal.
 */
#include "msgbase/progress_box.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/console.h"
#include "frame/program.h"

namespace quasp::msgbase {
namespace {

std::string Chars(int n, char c) { return std::string(n, c); }

const std::string kV = "\xB3";
const std::string kBlankRow = kV + Chars(74, ' ') + kV;
const std::string kEmptyBar = Chars(50, '\xB0');

// Attribute runs of a row: each pair is (last column of the run, attribute).
using Runs = std::vector<std::pair<int, uint8_t>>;
// An empty bar has the interior colour, so bar rows match these runs as well.
const Runs kInteriorRuns = {{1, 11}, {75, 31}, {76, 11}};

// `column` carries on from one run to the next, so runs must be in ascending order and end at 76
// for the whole row to be checked.
void ExpectRow(int row, const std::string& text, const Runs& runs) {
  SCOPED_TRACE("row " + std::to_string(row));
  ASSERT_EQ(text.size(), 76u);
  const std::string shown = frame::ScreenRowText(row);
  EXPECT_EQ(shown.substr(0, 76), text);
  // The box is 76 columns wide on an 80-column screen; the last four must stay blank.
  EXPECT_EQ(shown.substr(76), "    ");
  int column = 1;
  for (const auto& [last, attribute] : runs) {
    for (; column <= last; ++column)
      EXPECT_EQ(frame::ScreenAttribute(row, column), attribute) << "column " << column;
  }
}

// Writes a marker into the box the way no box operation would, so a test can
// see whether a later update redrew that cell.
void Mark(int row, int column) {
  EnterBox();
  frame::MoveCursor(row, column, false);
  // This bypasses the box's record of what is drawn, so the marker stays until an update really
  // writes that cell.
  frame::ShowText("X", 31);
  LeaveBox();
}

class ProgressBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::SetOutputMethodForTest(frame::kDirect, 25);
    frame::SetPrintArea(11, 25);
    frame::ClearScreen();
  }
  void TearDown() override { frame::SetOutputMethodForTest(frame::kMono, 25); }
};

void ExpectTopBorder() {
  if (frame::ProgramName() != "Quasp-Mirl") return;  // the /386 build's title differs
  const std::string title = "  Quasp-Mirl v1.01 - FidoNet echomail for Ezycom message bases  ";
  // The title is 64 characters: 74 - 2 - 64 leaves 8, so 4 line cells go on either side.
  ExpectRow(1, "\xDA" + Chars(4, '\xC4') + "\xB4" + title + "\xC3" + Chars(4, '\xC4') + "\xBF",
            {{6, 11}, {70, 46}, {76, 11}});
}

TEST_F(ProgressBoxTest, TossBox) {
  DrawProgressBox("PKT ", "Tossing", "Import:", "Dupes:");
  ExpectRow(2, kBlankRow, kInteriorRuns);
  ExpectRow(3, kV + "   Progress/PKT:     " + kEmptyBar + "   " + kV, kInteriorRuns);
  ExpectRow(4, kV + "   Progress/Total:   " + kEmptyBar + "   " + kV, kInteriorRuns);
  ExpectRow(5, kBlankRow, kInteriorRuns);
  ExpectRow(6, kV + "   AreaTag:" + Chars(63, ' ') + kV, kInteriorRuns);
  ExpectRow(7, kV + "   Import:" + Chars(33, ' ') + "Dupes:" + Chars(25, ' ') + kV, kInteriorRuns);
  ExpectRow(8, kBlankRow, kInteriorRuns);
  // The padded title is 11 characters, which leaves 74 - 2 - 11 = 61 cells: 30 go left and the odd
  // one goes right.
  ExpectRow(
      9, "\xD4" + Chars(30, '\xCD') + "\xB5" + "  Tossing  " + "\xC6" + Chars(31, '\xCD') + "\xBE",
      {{32, 11}, {43, 78}, {76, 11}});
  EXPECT_EQ(frame::ScreenRowText(10), Chars(80, ' '));
  // The log carries on where it was, in colour 15.
  EXPECT_EQ(frame::CursorRow(), 11);
  EXPECT_EQ(frame::CursorColumn(), 1);
  EXPECT_EQ(frame::CurrentColour(), 15);
  ExpectTopBorder();
}

TEST_F(ProgressBoxTest, ScanBox) {
  DrawProgressBox("Area", "Scanning all bases", "Scanned:", "");
  ExpectRow(3, kV + "   Progress/Area:    " + kEmptyBar + "   " + kV, kInteriorRuns);
  ExpectRow(7, kV + "   Scanned:" + Chars(63, ' ') + kV, kInteriorRuns);
  ExpectRow(9,
            "\xD4" + Chars(25, '\xCD') + "\xB5" + "  Scanning all bases  " + "\xC6" +
                Chars(25, '\xCD') + "\xBE",
            {{27, 11}, {49, 78}, {76, 11}});
  ExpectTopBorder();
}

TEST_F(ProgressBoxTest, BarLabelIsTrimmedThenCutOrPaddedToFive) {
  const struct {
    const char* label;
    const char* shown;  // columns 2 to 22
  } cases[] = {
      {"PKT ", "   Progress/PKT:     "},
      {"Area", "   Progress/Area:    "},
      {"Queue", "   Progress/Queue    "},
      {"", "                     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DrawProgressBox(c.label, "Tossing", "Import:", "");
    const std::string row = frame::ScreenRowText(3);
    // Index 0 is the border, so 21 characters from index 1 are columns 2 to 22, and the bar starts
    // at index 22.
    EXPECT_EQ(row.substr(1, 21), c.shown);
    EXPECT_EQ(row.substr(22, 50), *c.label ? kEmptyBar : Chars(50, ' '));
  }
}

TEST_F(ProgressBoxTest, LongCommandTitleStillEndsAtColumn76) {
  DrawProgressBox("Area", "Diagnosing/fixing all bases", "Msgs:", "");
  const std::string row = frame::ScreenRowText(9);
  // 31 title characters leave 41 cells, split 20 and 21.
  EXPECT_EQ(row.substr(0, 22), "\xD4" + Chars(20, '\xCD') + "\xB5");
  EXPECT_EQ(row.substr(22, 31), "  Diagnosing/fixing all bases  ");
  EXPECT_EQ(row.substr(53, 23), "\xC6" + Chars(21, '\xCD') + "\xBE");
}

TEST_F(ProgressBoxTest, BarsDrawOnlyNewlyFilledCells) {
  DrawProgressBox("Area", "Packing all bases", "Msgs:", "");
  auto bar = [](int row) { return frame::ScreenRowText(row).substr(22, 50); };

  SetBar(3, 50);
  EXPECT_EQ(bar(3), Chars(50, '\xB1'));
  // Column 72 is the bar's last cell: 23 + 50 - 1.
  EXPECT_EQ(frame::ScreenAttribute(3, 72), 26);
  SetBar(3, 0);  // a cleared bar is redrawn whole
  EXPECT_EQ(bar(3), kEmptyBar);
  EXPECT_EQ(frame::ScreenAttribute(3, 23), 31);
  // Clearing also reset the drawn count to 0, so these ten cells start at column 23 again.
  SetBar(3, 10);
  EXPECT_EQ(bar(3), Chars(10, '\xB1') + Chars(40, '\xB0'));

  SetBar(4, 30);
  Mark(4, 23);
  SetBar(4, 30);  // unchanged: nothing drawn
  SetBar(4, 20);  // smaller: state only
  EXPECT_EQ(bar(4), "X" + Chars(29, '\xB1') + Chars(20, '\xB0'));
  SetBar(4, 40);  // 20 cells from column 43
  // The drawn count stayed at 30 through the smaller call, so 40 - 30 = 10 cells are added from
  // column 53 and the marker survives.
  EXPECT_EQ(bar(4), "X" + Chars(39, '\xB1') + Chars(10, '\xB0'));
  EXPECT_EQ(BarCells(4), 40);

  // A new box starts with empty bars.
  DrawProgressBox("Area", "Packing all bases", "Msgs:", "");
  EXPECT_EQ(BarCells(4), 0);
  SetBar(4, 5);
  EXPECT_EQ(bar(4), Chars(5, '\xB1') + Chars(45, '\xB0'));
}

TEST_F(ProgressBoxTest, ValuesGoToTheirPlacesAndTheCursorStays) {
  DrawProgressBox("PKT ", "Tossing", "Import:", "Dupes:");
  // EnterBox saves this position and LeaveBox restores it, which the cursor checks below rely on.
  frame::MoveCursor(14, 7, true);  // somewhere in the log region

  ShowAreaTag("FIDO.TEST");
  ShowCount(1234);
  ShowSecondCount(7);
  HighlightDupesLabel(true);
  const std::string row6 = frame::ScreenRowText(6);
  EXPECT_EQ(row6.substr(22, 40), "FIDO.TEST" + Chars(31, ' '));
  EXPECT_EQ(frame::ScreenAttribute(6, 23), 30);
  const std::string row7 = frame::ScreenRowText(7);
  EXPECT_EQ(row7.substr(22, 7), "1234   ");
  EXPECT_EQ(row7.substr(44, 6), "Dupes:");
  EXPECT_EQ(row7.substr(51, 7), "   7   ");
  EXPECT_EQ(frame::ScreenAttribute(7, 23), 30);
  EXPECT_EQ(frame::ScreenAttribute(7, 45), 112);
  // The field starts at column 52 and the number is right-aligned in four, so a single digit lands
  // in column 55.
  EXPECT_EQ(frame::ScreenAttribute(7, 55), 30);
  HighlightDupesLabel(false);
  EXPECT_EQ(frame::ScreenAttribute(7, 50), 31);
  EXPECT_EQ(frame::CursorRow(), 14);
  EXPECT_EQ(frame::CursorColumn(), 7);

  ShowCount(40000);  // counts are 32-bit: no "Import: -25536"
  EXPECT_EQ(frame::ScreenRowText(7).substr(22, 8), "40000   ");
}

// A count wider than its four columns is shown whole in the columns after
// them; the widest leaves the label and the border alone, and a shorter one
// written after a longer one leaves none of its digits.
TEST_F(ProgressBoxTest, LargeCountsAreShownWhole) {
  DrawProgressBox("PKT ", "Tossing", "Import:", "Dupes:");
  auto row = [](const std::string& count, const std::string& second) {
    std::string interior = "   Import:" + Chars(33, ' ') + "Dupes:" + Chars(25, ' ');
    // The interior starts at column 2, so offsets 21 and 50 are screen columns 23 and 52.
    interior.replace(21, count.size(), count);
    interior.replace(50, second.size(), second);
    return kV + interior + kV;
  };
  // The value runs, 23 to 36 and 52 to 65, are the full 14-column count fields: padding is drawn
  // in the value colour too.
  const Runs runs = {{1, 11}, {22, 31}, {36, 30}, {51, 31}, {65, 30}, {75, 31}, {76, 11}};
  ShowCount(33000);
  ShowSecondCount(33000);
  ExpectRow(7, row("33000", "33000"), runs);
  ShowCount(2147483647);
  ShowSecondCount(2147483647);
  ExpectRow(7, row("2147483647", "2147483647"), runs);
  // The lowest 32-bit value is the widest: 11 characters, plus three blanks, fill the field
  // exactly. It is written as a subtraction because 2147483648 does not fit an int literal.
  ShowCount(-2147483647 - 1);
  ShowSecondCount(-2147483647 - 1);
  ExpectRow(7, row("-2147483648", "-2147483648"), runs);
  ShowCount(5);
  ShowSecondCount(7);
  // Padding to 14 columns is what wipes the longer numbers.
  ExpectRow(7, row("5", "   7"), runs);
}

TEST_F(ProgressBoxTest, AreaTagIsWrittenOnlyWhenItChanges) {
  DrawProgressBox("Area", "Linking all bases", "", "");
  ShowAreaTag("FIDO.TEST");
  Mark(6, 23);
  ShowAreaTag("FIDO.TEST");
  // ShowAreaTag returns early on an equal tag, so the marker is still there.
  EXPECT_EQ(frame::ScreenRowText(6)[22], 'X');

  // A new box forgets the tag, so the same tag is written again.
  DrawProgressBox("Area", "Linking all bases", "", "");
  ShowAreaTag("FIDO.TEST");
  EXPECT_EQ(frame::ScreenRowText(6).substr(22, 9), "FIDO.TEST");
}

TEST_F(ProgressBoxTest, StateIsKeptWithoutAScreen) {
  DrawProgressBox("Area", "Scanning all bases", "Scanned:", "");
  frame::SetOutputMethodForTest(frame::kMono, 25);
  // In mono the bar counts as drawn up to 30 although no cell was written.
  SetBar(3, 30);
  ShowAreaTag("FIDO.TEST");
  frame::SetOutputMethodForTest(frame::kDirect, 25);

  // Back on a screen, the bar goes on from 30 and the tag counts as shown.
  SetBar(3, 40);
  const std::string bar = frame::ScreenRowText(3).substr(22, 50);
  // Columns 23 to 52 keep their empty cells, since drawing resumes at column 53.
  EXPECT_EQ(bar.substr(0, 30).find('\xB1'), std::string::npos);
  EXPECT_EQ(bar.substr(30, 10), Chars(10, '\xB1'));
  ShowAreaTag("FIDO.TEST");
  // The tag was remembered in mono without being drawn, so repeating it writes nothing.
  EXPECT_NE(frame::ScreenRowText(6).substr(22, 9), "FIDO.TEST");
}

}  // namespace
}  // namespace quasp::msgbase
