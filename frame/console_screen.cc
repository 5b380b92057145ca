// Drawing on the screen: the shadow pages of BIOS and DIRECT and the
// terminal that shows them, or plain standard output for MONO.
#include "frame/console.h"

#include <algorithm>
#include <string>

#include "frame/console_state.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace quasp::frame {
namespace {

constexpr size_t kPieceLength = 79;

}  // namespace

void Emit(const std::string& bytes) {
  if (Con().live) platform::WriteOutput(bytes);
}

void EmitAttribute(uint8_t attribute) {
  ConsoleState& c = Con();
  // A terminal without colours shows every cell in its own.
  if (c.term_attribute == attribute || !platform::OwnTerminalAbilities().colours) return;
  Emit(platform::AnsiAttribute(attribute));
  c.term_attribute = attribute;
}

std::string AlternateScreen(bool on) {
  // Without one the external program writes over page 0, which is drawn
  // whole again when it ends.
  return platform::OwnTerminalAbilities().alternate_screen ? platform::AnsiAlternateScreen(on)
                                                           : std::string();
}

// Places the terminal's cursor where the active page has it.
void SyncCursor() {
  ConsoleState& c = Con();
  const Page& p = Active();
  if (!c.live || (c.term_row == p.row && c.term_column == p.column)) return;
  Emit(platform::AnsiMoveTo(p.row + 1, p.column + 1));
  c.term_row = p.row;
  c.term_column = p.column;
}

namespace {

void PutCell(char ch) {
  ConsoleState& c = Con();
  Page& p = Active();
  p.cells[static_cast<size_t>(p.row) * kColumns + p.column] = Cell{ch, c.colour};
  if (!c.live) return;
  SyncCursor();
  EmitAttribute(c.colour);
  Emit(platform::Cp437ToUtf8(std::string_view(&ch, 1), false));
  // After column 80 the terminal waits to wrap; position it again next time.
  c.term_column = p.column + 1 < kColumns ? p.column + 1 : -1;
}

// Scrolls rows top..bottom (from 1) up by one, the new bottom row blank in
// the current colour. The terminal's own scrolling region does the same.
void Scroll(int top, int bottom) {
  ConsoleState& c = Con();
  Page& p = Active();
  auto row_start = [&](int row) { return p.cells.begin() + (row - 1) * kColumns; };
  std::copy(row_start(top + 1), row_start(bottom + 1), row_start(top));
  std::fill(row_start(bottom), row_start(bottom + 1), Cell{' ', c.colour});
  if (!c.live) return;
  const bool own_region = top != c.top || bottom != c.bottom;
  if (own_region) Emit(platform::AnsiScrollRegion(top, bottom));
  EmitAttribute(c.colour);
  Emit(platform::AnsiMoveTo(bottom, 1) + "\n");
  if (own_region) Emit(platform::AnsiScrollRegion(c.top, c.bottom));
  c.term_row = c.term_column = -1;
}

// Down one row as raw video memory sees it: below the last screen row the
// print area scrolls when the cursor is in it, else the whole screen.
void NextRowRaw() {
  ConsoleState& c = Con();
  Page& p = Active();
  if (p.row + 1 < c.rows) {
    ++p.row;
  } else if (p.row + 1 >= c.top && p.row + 1 <= c.bottom) {
    Scroll(c.top, c.bottom);
  } else {
    Scroll(1, c.rows);
  }
}

// `literal_line_ends`: a CR or LF is a character like any other and shows as
// its glyph (inside a line, where a name or subject from a message could
// otherwise start a line of its own).
void ShowDirect(std::string_view text, bool literal_line_ends = false) {
  Page& p = Active();
  for (char ch : text) {
    if (literal_line_ends && (ch == '\r' || ch == '\n')) {
      PutCell(ch);
      if (++p.column == kColumns) {
        p.column = 0;
        NextRowRaw();
      }
    } else if (ch == '\r') {
      p.column = 0;
    } else if (ch == '\n') {
      NextRowRaw();
    } else if (ch != '\a') {
      PutCell(ch);
      if (++p.column == kColumns) {
        p.column = 0;
        NextRowRaw();
      }
    }
  }
}

void ShowBios(std::string_view text) {
  Page& p = Active();
  for (char ch : text) {
    PutCell(ch);
    if (++p.column == kColumns) NewLine();  // the right edge ends the line
  }
}

}  // namespace

// Draws the active page whole, after the terminal showed something else.
void Redraw() {
  ConsoleState& c = Con();
  const Page& p = Active();
  for (int row = 0; row < c.rows; ++row) {
    Emit(platform::AnsiMoveTo(row + 1, 1));
    for (int column = 0; column < kColumns; ++column) {
      const Cell& cell = p.cells[static_cast<size_t>(row) * kColumns + column];
      EmitAttribute(cell.attribute);
      Emit(platform::Cp437ToUtf8(std::string_view(&cell.ch, 1), false));
    }
  }
  c.term_row = c.term_column = -1;
}

void ShowLine(std::string_view text, uint8_t colour) {
  RunBeforeLine();
  // The line ends here and nowhere else: CR and LF inside it show as
  // glyphs on every output method. Plain output (a pipe, a file, a terminal
  // without the screen) gets the whole line, as the log holds it, and
  // leaves any wrapping to the terminal; the screen's rows are 80 cells.
  auto show_piece = [colour](std::string_view piece) {
    ConsoleState& c = Con();
    if (colour != 0) c.colour = colour;
    if (!HasScreen()) {
      // Standard output gets Linux line ends; QUASP.LOG keeps CR LF.
      platform::WriteOutput(platform::Cp437ToUtf8(piece, false) + "\n");
    } else if (c.method == kDirect) {
      ShowDirect(piece, true);
      SyncCursor();
    } else {
      ShowText(piece, colour);
    }
    NewLine();
  };
  if (!HasScreen() || text.size() < kPieceLength) {
    show_piece(text);
  } else {
    while (!text.empty()) {
      show_piece(text.substr(0, kPieceLength));
      text.remove_prefix(std::min(kPieceLength, text.size()));
    }
  }
  // Whoever watches the run sees each line as it is written.
  platform::FlushOutput();
}

void ShowText(std::string_view text, uint8_t colour) {
  ConsoleState& c = Con();
  if (colour != 0) c.colour = colour;
  switch (c.method) {
    case kBios:
      ShowBios(text);
      break;
    case kDirect:
      ShowDirect(text);
      break;
    default:
      platform::WriteOutput(platform::Cp437ToUtf8(text, true));
      return;
  }
  SyncCursor();
}

void NewLine() {
  if (!HasScreen()) return;
  ConsoleState& c = Con();
  Page& p = Active();
  p.column = 0;
  if (p.row + 1 == c.bottom) {
    Scroll(c.top, c.bottom);
  } else if (p.row + 1 < c.rows) {
    ++p.row;
  } else {
    Scroll(1, c.rows);
  }
  SyncCursor();
}

void SelectPage(int page) {
  ConsoleState& c = Con();
  page = page == 1 ? 1 : 0;
  if (page == c.page) return;
  if (page == 1) RunBeforeLine();
  c.page = page;
  if (!c.live) return;
  if (page == 1) {
    // The external program gets a plain full screen of its own.
    Emit(AlternateScreen(true) + platform::AnsiScrollRegion(1, c.rows) + kResetAttributes +
         platform::AnsiCursorVisible(true));
    c.term_row = c.term_column = c.term_attribute = -1;
  } else {
    Emit(AlternateScreen(false) + platform::AnsiScrollRegion(c.top, c.bottom) +
         platform::AnsiCursorVisible(c.cursor_visible));
    Redraw();
  }
  SyncCursor();
  platform::FlushOutput();
}

void SetPrintArea(int top, int bottom) {
  ConsoleState& c = Con();
  c.top = std::clamp(top, 1, c.rows);
  c.bottom = std::clamp(bottom, c.top, c.rows);
  // Output carries on inside the area: a cursor left outside it (start-up
  // clears the screen before the rows of the status box are set aside) goes
  // to the area's first row.
  for (Page& p : c.pages) {
    if (p.row + 1 < c.top || p.row + 1 > c.bottom) {
      p.row = c.top - 1;
      p.column = 0;
    }
  }
  if (!c.live) return;
  Emit(platform::AnsiScrollRegion(c.top, c.bottom));
  c.term_row = c.term_column = -1;  // the terminal homes its cursor
  SyncCursor();
}

void MoveCursor(int row, int column, bool visible) {
  ConsoleState& c = Con();
  Page& p = Active();
  p.row = std::clamp(row, 1, c.rows) - 1;
  p.column = std::clamp(column, 1, kColumns) - 1;
  if (c.live && visible != c.cursor_visible) Emit(platform::AnsiCursorVisible(visible));
  c.cursor_visible = visible;
  SyncCursor();
  // The status box shows the cursor again when an update is complete.
  if (c.live && visible) platform::FlushOutput();
}

void ClearScreen() {
  ConsoleState& c = Con();
  Page& p = Active();
  std::fill(p.cells.begin(), p.cells.end(), Cell{' ', c.colour});
  p.row = c.top - 1;
  p.column = 0;
  if (!c.live) return;
  EmitAttribute(c.colour);
  Emit(platform::AnsiClearScreen());
  c.term_row = c.term_column = -1;
  SyncCursor();
}

}  // namespace quasp::frame
