// The screen and the log. BIOS and DIRECT keep a shadow screen of 80 columns
// (byte and attribute per cell) for each display page and draw every change on
// the terminal with ANSI sequences, so the shadow is what the sysop sees and
// page 0 can be redrawn after an external program had the screen. MONO writes
// plain text to standard output. Every byte reaches the terminal through the
// CP437 table, so message text can never act as an escape sequence.
// Here: the state, the output method and the end of the run; the drawing is
// in console_screen.cc, the log in console_log.cc.
#include "frame/console.h"
#include "frame/location_codes.h"

#include <algorithm>
#include <string>

#include "frame/console_state.h"
#include "frame/numbers.h"
#include "platform/error.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace quasp::frame {
namespace {

// The status box's hook: it draws on the one screen, as the console does.
void (*before_line)() = nullptr;

}  // namespace

ConsoleState& Con() {
  static ConsoleState state;
  return state;
}

void RunBeforeLine() {
  // Set while the box draws: its own lines must not call it again.
  static bool running = false;
  if (before_line == nullptr || running || !Con().live) return;
  running = true;
  before_line();
  running = false;
}

bool HasScreen() { return Con().method != kMono; }
Page& Active() { return Con().pages[Con().page]; }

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

// Whether the terminal can show the screen: it must understand ANSI
// sequences (TERM=dumb does not) and hold the 80 by 25 cells the status box
// and the log rows below it are laid out for. A terminal that is too small
// is said so once, in plain text.
static bool TerminalCanShowScreen() {
  if (!platform::StdoutIsTerminal() || !platform::TerminalUnderstandsAnsi()) return false;
  const int columns = platform::TerminalColumns(), rows = platform::TerminalRows();
  if (columns >= kColumns && rows >= 25) return true;
  // Said once a process: the terminal does not grow while the run goes on.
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

void OnBeforeLine(void (*draw)()) { before_line = draw; }

void SetCurrentColour(uint8_t colour) { Con().colour = colour; }
uint8_t CurrentColour() { return Con().colour; }

void ShowCompileMarker() {
  ConsoleState& c = Con();
  if (c.compile_marker) return;
  platform::WriteOutput(" ... ");
  c.compile_marker = true;
}

void SetCompileMarker(bool set) { Con().compile_marker = set; }

int CursorRow() { return Active().row + 1; }
int CursorColumn() { return Active().column + 1; }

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
    if (c.page == 1) Emit(AlternateScreen(false));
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
