// The screen and the log. BIOS and DIRECT keep a shadow screen of 80 columns
// (byte and attribute per cell) for each display page and draw every change on
// the terminal with ANSI sequences, so the shadow is what the sysop sees and
// page 0 can be redrawn after an external program had the screen. MONO writes
// plain text to standard output. Every byte reaches the terminal through the
// CP437 table, so message text can never act as an escape sequence.
#include "frame/console.h"
#include "frame/location_codes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/numbers.h"
#include "platform/error.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/text_file.h"

namespace quasp::frame {
namespace {

constexpr int kColumns = 80;
constexpr size_t kPieceLength = 79;
constexpr const char* kMarker = "\xFE ";
constexpr const char* kResetAttributes = "\x1b[0m";

struct Cell {
  char ch = ' ';
  uint8_t attribute = 7;
};

struct Page {
  std::vector<Cell> cells;
  int row = 0, column = 0;  // from 0
};

struct ConsoleState {
  int method = kMono;
  bool live = false;  // BIOS or DIRECT on a real terminal
  bool finished = false;
  int rows = 25;
  uint8_t colour = 15;
  int page = 0;
  Page pages[2];
  int top = 1, bottom = 25;  // print area, from 1
  bool cursor_visible = true;
  bool compile_marker = false;
  // What the terminal was last told; -1 when unknown.
  int term_row = -1, term_column = -1, term_attribute = -1;
};

ConsoleState& Con() {
  static ConsoleState state;
  return state;
}

void (*before_line)() = nullptr;

// Lets the status box draw what it held back; never from inside itself.
void RunBeforeLine() {
  static bool running = false;
  if (before_line == nullptr || running || !Con().live) return;
  running = true;
  before_line();
  running = false;
}

bool HasScreen() { return Con().method != kMono; }
Page& Active() { return Con().pages[Con().page]; }

void Emit(const std::string& bytes) {
  if (Con().live) platform::WriteOutput(bytes);
}

void EmitAttribute(uint8_t attribute) {
  ConsoleState& c = Con();
  if (c.term_attribute == attribute) return;
  Emit(platform::AnsiAttribute(attribute));
  c.term_attribute = attribute;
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

void ResetPages(int rows) {
  ConsoleState& c = Con();
  c.rows = std::max(rows, 1);
  for (Page& p : c.pages) {
    p.cells.assign(static_cast<size_t>(c.rows) * kColumns, Cell{});
    p.row = 0;
    p.column = 0;
  }
  c.top = 1;
  c.bottom = c.rows;
  c.term_row = c.term_column = c.term_attribute = -1;
}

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

// Log text: control characters would break the line structure of the log or
// act on the terminal of whoever reads it.
std::string LogSafe(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) ch = '?';
  }
  return out;
}

}  // namespace

// Whether the terminal can show the screen: it must understand ANSI
// sequences (TERM=dumb does not) and hold the 80 by 25 cells the status box
// and the log rows below it are laid out for. A terminal that is too small
// is said so once, in plain text.
static bool TerminalCanShowScreen() {
  if (!platform::StdoutIsTerminal() || !platform::TerminalUnderstandsAnsi()) return false;
  const int columns = platform::TerminalColumns(), rows = platform::TerminalRows();
  if (columns >= kColumns && rows >= 25) return true;
  static bool said = false;
  if (!said) {
    said = true;
    platform::WriteOutput("\nThe terminal has " + std::to_string(columns) + " columns and " +
                          std::to_string(rows) +
                          " rows; the screen needs 80 by 25, so plain output is used.");
  }
  return false;
}

void SetOutputMethod(int method) {
  ConsoleState& c = Con();
  const bool screen = (method == kBios || method == kDirect) && TerminalCanShowScreen();
  if (!screen) {
    c.method = kMono;
    c.live = false;
    return;
  }
  if (!c.live) {
    // What the terminal shows is unknown until the screen is cleared; the
    // cursor is taken to be on the last row.
    ResetPages(c.rows);
    for (Page& p : c.pages) p.row = c.rows - 1;
  }
  c.method = method;
  c.live = true;
}

int GetOutputMethod() { return Con().method; }

bool ScreenIsLive() { return Con().live; }

void SetOutputMethodForTest(int method, int rows) {
  ConsoleState& c = Con();
  c.method = method == kBios || method == kDirect ? method : kMono;
  c.live = false;
  c.colour = 15;
  c.page = 0;
  ResetPages(rows);
}

int InitVideo() {
  ConsoleState& c = Con();
  ResetPages(platform::TerminalRows());
  return c.rows;
}

int ScreenRows() { return Con().rows; }

void LogAndShow(std::string_view text) {
  ShowLine(std::string(kMarker) + std::string(text), 15);
  LogLine(text);
}

void LogAbortLine(std::string_view text) {
  // Screen and standard error first: the log may be on the disk that just
  // filled up, and the report must get out all the same.
  ShowLine(std::string(kMarker) + std::string(text), 15);
  CopyToStandardError(text);
  if (AbortLogFailed()) return;
  try {
    LogLine(text);
  } catch (const platform::RuntimeError&) {
    AbortLogFailed() = true;
  }
}

bool& AbortLogFailed() {
  static bool failed = false;
  return failed;
}

void LogAbortRecord(std::string_view text) {
  LogLine(text);
  CopyToStandardError(text);
}

void CopyToStandardError(std::string_view text) {
  // On a terminal the sysop reads the screen; a second copy would garble it.
  if (platform::StdoutIsTerminal()) return;
  platform::WriteError("quasp: " + platform::Cp437ToUtf8(text, false) + "\n");
}

void LogLine(std::string_view text) {
  StepScope step(1201);
  const platform::LocalTime now = platform::Now();
  const std::string clock =
      TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
  platform::AppendLine(kLogName, "> " + clock + "  " + LogSafe(text));
}

void LogRawLine(std::string_view text) {
  StepScope step(1202);
  platform::AppendLine(kLogName, LogSafe(text));
}

void OnBeforeLine(void (*draw)()) { before_line = draw; }

void ShowLine(std::string_view text, uint8_t colour) {
  RunBeforeLine();
  // The line ends here and nowhere else: CR and LF inside it show as
  // glyphs on every output method.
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
  if (text.size() < kPieceLength) {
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

void SetCurrentColour(uint8_t colour) { Con().colour = colour; }
uint8_t CurrentColour() { return Con().colour; }

void ShowCompileMarker() {
  ConsoleState& c = Con();
  if (c.compile_marker) return;
  platform::WriteOutput(" ... ");
  c.compile_marker = true;
}

void SetCompileMarker(bool set) { Con().compile_marker = set; }

void SelectPage(int page) {
  ConsoleState& c = Con();
  page = page == 1 ? 1 : 0;
  if (page == c.page) return;
  if (page == 1) RunBeforeLine();
  c.page = page;
  if (!c.live) return;
  if (page == 1) {
    // The external program gets a plain full screen of its own.
    Emit(platform::AnsiAlternateScreen(true) + platform::AnsiScrollRegion(1, c.rows) +
         kResetAttributes + platform::AnsiCursorVisible(true));
    c.term_row = c.term_column = c.term_attribute = -1;
  } else {
    Emit(platform::AnsiAlternateScreen(false) + platform::AnsiScrollRegion(c.top, c.bottom) +
         platform::AnsiCursorVisible(c.cursor_visible));
    Redraw();
  }
  SyncCursor();
  platform::FlushOutput();
}

int CursorRow() { return Active().row + 1; }
int CursorColumn() { return Active().column + 1; }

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

std::string ScreenRowText(int row) {
  const ConsoleState& c = Con();
  if (row < 1 || row > c.rows) return std::string();
  std::string out;
  const Page& p = c.pages[c.page];
  for (int column = 0; column < kColumns; ++column) {
    out += p.cells[static_cast<size_t>(row - 1) * kColumns + column].ch;
  }
  return out;
}

uint8_t ScreenAttribute(int row, int column) {
  const ConsoleState& c = Con();
  if (row < 1 || row > c.rows || column < 1 || column > kColumns) return 0;
  return c.pages[c.page].cells[static_cast<size_t>(row - 1) * kColumns + column - 1].attribute;
}

void FinishConsole() {
  ConsoleState& c = Con();
  if (c.page == 0) RunBeforeLine();
  if (c.live && !c.finished) {
    if (c.page == 1) Emit(platform::AnsiAlternateScreen(false));
    const Page& p = c.pages[0];
    // The prompt goes below the last output: on the cursor's row when the
    // line was ended, else on the next one.
    const int row = p.row + (p.column > 0 ? 2 : 1);
    Emit(platform::AnsiScrollRegion(1, c.rows) + kResetAttributes +
         platform::AnsiCursorVisible(true));
    if (row <= c.rows) {
      Emit(platform::AnsiMoveTo(row, 1));
    } else {
      Emit(platform::AnsiMoveTo(c.rows, 1) + "\n");
    }
  }
  c.finished = true;
  platform::RestoreTerminal();
  platform::FlushOutput();
}

}  // namespace quasp::frame
