// The status box in screen rows 1 to 9 that every long-running command shows
// above its scrolling log lines: program and command titles, two progress
// bars of 50 cells, the area tag and one or two counters. Screen only; in
// MONO nothing is drawn but the box's state is kept all the same.
#pragma once

#include <cstdint>
#include <string_view>

namespace quasp::msgbase {

inline constexpr int kBarCells = 50;

// Filled cells of a bar for `done` of `total`, rounded half to even.
int BarCellsFor(int64_t done, int64_t total);

// Draws a fresh box (every bar empty, no area tag shown) and leaves the print
// area on the log rows. An empty bar label leaves row 3 blank; an empty second
// label leaves the right part of row 7 blank.
void DrawProgressBox(std::string_view bar_label, std::string_view command_title,
                     std::string_view count_label, std::string_view second_label);

// Row 6 from column 23, padded to 40; nothing when `tag` is the one shown last.
void ShowAreaTag(std::string_view tag);
// The number then at least 3 blanks at row 7, column 23.
void ShowCount(int32_t count);
// The number right-aligned in 4 (a longer one whole) then at least 3 blanks
// at row 7, column 52.
void ShowSecondCount(int32_t count);

// Bar 3 (current item) or 4 (whole command) to `cells` of 50. Only newly
// filled cells are drawn; a smaller nonzero count changes the state without
// erasing; 0 redraws the bar empty; an unchanged nonzero count draws nothing.
void SetBar(int bar, int cells);
// On a terminal, updates are drawn at most about 20 times a second; this
// draws what is still waiting. Every screen line runs it first, so the box
// is up to date whenever a log line appears and at the end of the run.
void FlushProgressBox();
// Cells last set for `bar` (0..4); 0 for any other number.
int BarCells(int bar);

// "Dupes:" at row 7, column 45 in black on grey (on) or the interior colour.
void HighlightDupesLabel(bool on);

// Around every write into the box: EnterBox saves the log cursor, hides it and
// opens the whole screen for writing; LeaveBox gives the print area back to
// rows 11 to the last row and puts the cursor back.
void EnterBox();
void LeaveBox();

}  // namespace quasp::msgbase
