// The console's state and the drawing steps its files share. Inside frame/
// only: everything else goes through frame/console.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/console.h"

namespace quasp::frame {

inline constexpr int kColumns = 80;
inline constexpr const char* kResetAttributes = "\x1b[0m";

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

// The one screen and log of the process: what its terminal shows is one
// thing, whichever part of the program draws on it.
ConsoleState& Con();

// Lets the status box draw what it held back; never from inside itself.
void RunBeforeLine();
bool HasScreen();
Page& Active();
void ResetPages(int rows);

// Drawing on the shadow screen and the terminal (console_screen.cc).
void Emit(const std::string& bytes);
void EmitAttribute(uint8_t attribute);
// The sequence that enters or leaves the alternate screen; empty on a
// terminal without one.
std::string AlternateScreen(bool on);
void SyncCursor();
void Redraw();

}  // namespace quasp::frame
