// The status box. Bar 3 is updated for every message processed, so every
// update first compares with what is already on screen and draws only what
// changed; without a screen (MONO) only the state is kept.
#include "msgbase/progress_box.h"

#include <array>
#include <string>

#include "frame/console.h"
#include "frame/helpers.h"
#include "frame/program.h"
#include "platform/error.h"

namespace quasp::msgbase {

using frame::ShowLine;
using frame::ShowText;
using platform::Step;

namespace {

// Colours.
constexpr uint8_t kFrameColour = 11;
constexpr uint8_t kProgramTitleColour = 46;
constexpr uint8_t kCommandTitleColour = 78;
constexpr uint8_t kInteriorColour = 31;
constexpr uint8_t kValueColour = 30;
constexpr uint8_t kFilledColour = 26;
constexpr uint8_t kHighlightColour = 112;
constexpr uint8_t kAfterBoxColour = 15;

// CP437 frame characters.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kLine = '\xC4';
constexpr char kVertical = '\xB3', kTitleLeft = '\xB4', kTitleRight = '\xC3';
constexpr char kBottomLeft = '\xD4', kBottomRight = '\xBE', kDoubleLine = '\xCD';
constexpr char kCommandLeft = '\xB5', kCommandRight = '\xC6';
constexpr char kEmptyCell = '\xB0', kFilledCell = '\xB1';

constexpr int kInteriorWidth = 74;
constexpr int kBottomWidth = 76;
constexpr int kBarColumn = 23;
constexpr int kTagRow = 6, kTagColumn = 23, kTagWidth = 40;
constexpr int kCountRow = 7, kCountColumn = 23, kSecondCountColumn = 52;
constexpr int kDupesColumn = 45;
constexpr int kLogTopRow = 11;

constexpr const char* kNotice = " - FidoNet echomail for Ezycom message bases  ";

struct BoxState {
  std::array<int, 5> bars{};
  std::string last_tag;
  int saved_row = 10, saved_column = 1;
};

BoxState& Box() {
  static BoxState box;
  return box;
}

bool NoScreen() { return frame::GetOutputMethod() == frame::kMono; }

int HalfToEven(int p) {
  int h = p / 2;
  if (p % 2 != 0 && h % 2 != 0) ++h;  // p > 0 here: a tie goes to the even one
  return h;
}

// One piece of text at a fixed place in the box.
void WriteAt(int row, int column, const std::string& text, uint8_t colour) {
  EnterBox();
  frame::MoveCursor(row, column, false);
  ShowText(text, colour);
  LeaveBox();
}

void InteriorRow(const std::string& interior) {
  ShowText(std::string(1, kVertical), kFrameColour);
  ShowText(frame::PadBlanks(interior, kInteriorWidth), kInteriorColour);
  ShowLine(std::string(1, kVertical), kFrameColour);
}

void TopBorder() {
  const std::string title =
      "  " + frame::ProgramName() + " " + frame::kVersion + kNotice;
  const int p = kInteriorWidth - 2 - static_cast<int>(title.size());
  const std::string line(p > 0 ? HalfToEven(p) : 0, kLine);
  ShowText(kTopLeft + line + kTitleLeft, kFrameColour);
  ShowText(title, kProgramTitleColour);
  ShowLine(kTitleRight + line + kTopRight, kFrameColour);
}

void BottomBorder(std::string_view command_title) {
  const std::string text = "  " + std::string(command_title) + "  ";
  const int p = kInteriorWidth - 2 - static_cast<int>(text.size());
  const std::string line(p > 0 ? p / 2 : 0, kDoubleLine);
  ShowText(kBottomLeft + line + kCommandLeft, kFrameColour);
  ShowText(text, kCommandTitleColour);
  // The closing run makes the row exactly 76 columns whatever the title.
  const int used = static_cast<int>(line.size() + text.size()) + 2;
  std::string tail = kCommandRight + std::string(kBottomWidth, kDoubleLine);
  tail.resize(used < kBottomWidth - 1 ? kBottomWidth - 1 - used : 0);
  ShowLine(tail + kBottomRight, kFrameColour);
}

// `prefix` fills columns 2 to 22, so the bar starts at column 23.
std::string BarRowText(const std::string& prefix) {
  return prefix + std::string(kBarCells, kEmptyCell);
}

// "PKT " gives "PKT: ", "Area" gives "Area:", a five-letter label loses the colon.
std::string BarLabel(std::string_view label) {
  return frame::PadBlanks(frame::RightTrim(label) + ":", 5);
}

std::string CountRowText(std::string_view count_label, std::string_view second_label) {
  const std::string right = std::string(30, ' ') + std::string(second_label);
  return "   " + frame::PadBlanks(count_label, 16) + right.substr(right.size() - 30);
}

}  // namespace

void DrawProgressBox(std::string_view bar_label, std::string_view command_title,
                     std::string_view count_label, std::string_view second_label) {
  frame::StepScope step(3201);
  BoxState& box = Box();
  box.bars.fill(0);
  box.last_tag.clear();
  if (NoScreen()) return;

  EnterBox();
  frame::MoveCursor(1, 1, false);
  TopBorder();
  InteriorRow("");
  InteriorRow(bar_label.empty() ? ""
                                : BarRowText("   Progress/" + BarLabel(bar_label) + "    "));
  InteriorRow(BarRowText("   Progress/Total:   "));
  InteriorRow("");
  InteriorRow("   AreaTag:");
  InteriorRow(CountRowText(count_label, second_label));
  InteriorRow("");
  BottomBorder(command_title);
  frame::SetCurrentColour(kAfterBoxColour);
  LeaveBox();
}

void ShowAreaTag(std::string_view tag) {
  BoxState& box = Box();
  if (tag == box.last_tag) return;
  box.last_tag = tag;
  if (NoScreen()) return;
  frame::StepScope step(3202);
  WriteAt(kTagRow, kTagColumn, frame::PadBlanks(tag, kTagWidth), kValueColour);
}

void ShowCount(int32_t count) {
  if (NoScreen()) return;
  frame::StepScope step(3203);
  WriteAt(kCountRow, kCountColumn, frame::LongText(count) + "   ", kValueColour);
}

void ShowSecondCount(int32_t count) {
  if (NoScreen()) return;
  frame::StepScope step(3204);
  const std::string number = "    " + frame::LongText(count);
  WriteAt(kCountRow, kSecondCountColumn, number.substr(number.size() - 4) + "   ",
          kValueColour);
}

void SetBar(int bar, int cells) {
  BoxState& box = Box();
  if (bar < 0 || bar >= static_cast<int>(box.bars.size())) return;
  int& state = box.bars[bar];
  if (cells == state && cells != 0) return;
  const int before = state;
  state = cells;
  if (NoScreen()) return;

  frame::StepScope step(3205);
  if (cells == 0) {
    WriteAt(bar, kBarColumn, std::string(kBarCells, kEmptyCell), kInteriorColour);
  } else if (cells > before) {
    // A bar only grows on screen; only the new cells are drawn.
    WriteAt(bar, kBarColumn + before, std::string(cells - before, kFilledCell),
            kFilledColour);
  }
}

int BarCells(int bar) {
  const BoxState& box = Box();
  return bar >= 0 && bar < static_cast<int>(box.bars.size()) ? box.bars[bar] : 0;
}

void HighlightDupesLabel(bool on) {
  if (NoScreen()) return;
  frame::StepScope step(3206);
  WriteAt(kCountRow, kDupesColumn, "Dupes:", on ? kHighlightColour : kInteriorColour);
}

void EnterBox() {
  if (NoScreen()) return;
  BoxState& box = Box();
  box.saved_row = frame::CursorRow();
  box.saved_column = frame::CursorColumn();
  frame::MoveCursor(box.saved_row, box.saved_column, false);
  frame::SetPrintArea(1, frame::ScreenRows());
}

void LeaveBox() {
  if (NoScreen()) return;
  const BoxState& box = Box();
  frame::SetPrintArea(kLogTopRow, frame::ScreenRows());
  frame::MoveCursor(box.saved_row, box.saved_column, true);
}

}  // namespace quasp::msgbase
