// The status box. Bar 3 is updated for every message processed, so every
// update first compares with what is already on screen and draws only what
// changed; without a screen (MONO) only the state is kept.
#include "msgbase/progress_box.h"

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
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
// A count's field: the widest 32-bit value and the three blanks after it.
// A shorter value written later leaves nothing of a longer one; the count
// ends before "Dupes:" (column 45), the second count before the border.
constexpr int kCountWidth = 14;
static_assert(kCountColumn + kCountWidth <= 45 && kSecondCountColumn + kCountWidth <= 76);
constexpr int kDupesColumn = 45;
constexpr int kLogTopRow = 11;

constexpr const char* kNotice = " - FidoNet echomail for Ezycom message bases  ";

// On a terminal the box is drawn at most this often; what changed between
// two draws is drawn at the next one, and before any log line scrolls, so
// the final state is always on the screen. A toss of thousands of messages
// would otherwise send the terminal a few hundred bytes for each of them.
constexpr auto kDrawInterval = std::chrono::milliseconds(50);

struct BoxState {
  std::array<int, 5> bars{};
  std::string last_tag;
  int saved_row = 10, saved_column = 1;
  // What is on the screen, and what waits to be drawn there.
  std::array<int, 5> drawn{};
  std::array<bool, 5> cleared{};
  bool tag_waiting = false, count_waiting = false, second_waiting = false;
  int32_t count = 0, second = 0;
  bool waiting = false;
  std::chrono::steady_clock::time_point last_draw{};
};

// The box is drawn on the process's one screen (frame/console), rows 1 to 10.
BoxState& Box() {
  static BoxState box;
  return box;
}

bool NoScreen() { return frame::GetOutputMethod() == frame::kMono; }

void DrawWaiting();

// Draws what waits once the interval has passed (at once when the screen is
// no real terminal, as in tests).
void DrawWhenDue() {
  BoxState& box = Box();
  box.waiting = true;
  const auto now = std::chrono::steady_clock::now();
  if (frame::ScreenIsLive() && now - box.last_draw < kDrawInterval) return;
  box.last_draw = now;
  DrawWaiting();
}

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
  const std::string title = "  " + frame::ProgramName() + " " + frame::kVersion + kNotice;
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
  box.drawn.fill(0);
  box.cleared.fill(false);
  box.tag_waiting = box.count_waiting = box.second_waiting = box.waiting = false;
  box.last_tag.clear();
  if (NoScreen()) return;
  frame::OnBeforeLine(FlushProgressBox);

  EnterBox();
  frame::MoveCursor(1, 1, false);
  TopBorder();
  InteriorRow("");
  InteriorRow(bar_label.empty() ? "" : BarRowText("   Progress/" + BarLabel(bar_label) + "    "));
  InteriorRow(BarRowText("   Progress/Total:   "));
  InteriorRow("");
  InteriorRow("   AreaTag:");
  InteriorRow(CountRowText(count_label, second_label));
  InteriorRow("");
  BottomBorder(command_title);
  frame::SetCurrentColour(kAfterBoxColour);
  LeaveBox();
}

namespace {

void DrawWaiting() {
  BoxState& box = Box();
  if (!box.waiting || NoScreen()) return;
  box.waiting = false;
  frame::StepScope step(3202);
  EnterBox();
  auto at = [](int row, int column, const std::string& text, uint8_t colour) {
    frame::MoveCursor(row, column, false);
    ShowText(text, colour);
  };
  if (box.tag_waiting) {
    at(kTagRow, kTagColumn, frame::PadBlanks(box.last_tag, kTagWidth), kValueColour);
  }
  if (box.count_waiting) {
    at(kCountRow, kCountColumn, frame::PadBlanks(frame::LongText(box.count), kCountWidth),
       kValueColour);
  }
  if (box.second_waiting) {
    // Right-aligned in four; a longer value takes the columns after them.
    std::string number = frame::LongText(box.second);
    if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
    at(kCountRow, kSecondCountColumn, frame::PadBlanks(number, kCountWidth), kValueColour);
  }
  box.tag_waiting = box.count_waiting = box.second_waiting = false;
  for (int bar = 0; bar < static_cast<int>(box.bars.size()); ++bar) {
    if (box.cleared[bar]) {
      at(bar, kBarColumn, std::string(kBarCells, kEmptyCell), kInteriorColour);
      box.drawn[bar] = 0;
      box.cleared[bar] = false;
    }
    // A bar only grows on screen; only the new cells are drawn.
    if (box.bars[bar] > box.drawn[bar]) {
      at(bar, kBarColumn + box.drawn[bar], std::string(box.bars[bar] - box.drawn[bar], kFilledCell),
         kFilledColour);
      box.drawn[bar] = box.bars[bar];
    }
  }
  LeaveBox();
}

}  // namespace

void FlushProgressBox() { DrawWaiting(); }

void ShowAreaTag(std::string_view tag) {
  BoxState& box = Box();
  if (tag == box.last_tag) return;
  box.last_tag = tag;
  if (NoScreen()) return;
  box.tag_waiting = true;
  DrawWhenDue();
}

void ShowCount(int32_t count) {
  if (NoScreen()) return;
  BoxState& box = Box();
  box.count = count;
  box.count_waiting = true;
  DrawWhenDue();
}

void ShowSecondCount(int32_t count) {
  if (NoScreen()) return;
  BoxState& box = Box();
  box.second = count;
  box.second_waiting = true;
  DrawWhenDue();
}

void SetBar(int bar, int cells) {
  BoxState& box = Box();
  if (bar < 0 || bar >= static_cast<int>(box.bars.size())) return;
  int& state = box.bars[bar];
  if (cells == state && cells != 0) return;
  state = cells;
  if (NoScreen()) {
    // Without a screen the state counts as drawn, so a screen that comes
    // back goes on from it.
    box.drawn[bar] = cells;
    box.cleared[bar] = false;
    return;
  }
  if (cells == 0) box.cleared[bar] = true;
  DrawWhenDue();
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

int BarCellsFor(int64_t done, int64_t total) { return frame::Cells(done, total, kBarCells); }

}  // namespace quasp::msgbase
