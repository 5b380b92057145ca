// All text the program shows or logs: QUASP.LOG and the screen with its three
// output methods (MONO, BIOS, DIRECT), the print area and the display pages.
// Texts are CP437 bytes; the console converts them on the way to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::frame {

enum OutputMethod : int { kMono = 0, kBios = 1, kDirect = 2 };

// Selects the method from the SCREEN setting. When standard output is not a
// terminal, or the terminal does not understand ANSI sequences (TERM=dumb),
// or it is smaller than 80 by 25 (said once, in plain text), MONO is used
// whatever is asked for.
void SetOutputMethod(int method);
int GetOutputMethod();
// True while BIOS or DIRECT draws on a real terminal.
bool ScreenIsLive();

// Reads the screen rows (terminal size, 25 when unknown); returns them.
int InitVideo();
int ScreenRows();

// Screen: marker (254 and a blank) + text as a full line in colour 15;
// log: the text as a log line. A line beginning with "? " tells of a
// problem the sysop must see (mail kept aside, a program that failed) and
// is copied to standard error as CopyToStandardError does.
void LogAndShow(std::string_view text);
// LogAndShow with the standard error copy whatever the text begins with:
// the lines that belong to a problem's report (a failing program's output,
// where a file was kept).
void LogAndShowProblem(std::string_view text);
// Lines that say why a run ends with exit status 1: logged and shown as
// LogAndShow does, and written to standard error as CopyToStandardError
// does, so cron and mailers pass them on.
// A log that cannot be written does not stop the report: AbortLogFailed()
// is then set and the rest of the report goes to the screen and standard
// error only.
void LogAbortLine(std::string_view text);
bool& AbortLogFailed();
// The same without the screen copy, for reports the screen shows in a form
// of its own.
void LogAbortRecord(std::string_view text);
// Only the standard error copy: "quasp: " + text, unless standard error is
// the terminal that shows the screen already (standard output and standard
// error on one terminal; --quiet puts standard output on /dev/null).
void CopyToStandardError(std::string_view text);
// The run log in the node directory.
inline constexpr const char* kLogName = "QUASP.LOG";
// Appends "> hh:mm:ss  " + text + CR LF to QUASP.LOG (opened and closed for
// the line). Control characters of the text are written as "?".
void LogLine(std::string_view text);
// Appends a line without the time prefix (the run header and its empty line).
void LogRawLine(std::string_view text);
// Screen only: the text then a new line. On BIOS and DIRECT 79 characters
// or more are cut into pieces of 79, each on its own row; MONO writes the
// whole line.
void ShowLine(std::string_view text, uint8_t colour);
// Screen only: the text at the cursor with no new line; colour 0 keeps the
// current colour.
void ShowText(std::string_view text, uint8_t colour);
// Ends the line on the console: column 1 of the next row of the print area,
// scrolling the area when the cursor is on its last row.
void NewLine();

void SetCurrentColour(uint8_t colour);
uint8_t CurrentColour();

// " ... " to standard output once, while the compile marker is clear.
void ShowCompileMarker();
void SetCompileMarker(bool set);

void SelectPage(int page);
int CursorRow();     // from 1
int CursorColumn();  // from 1
// Rows top..bottom (from 1) become the print area; a cursor outside them goes
// to column 1 of the top row.
void SetPrintArea(int top, int bottom);
void MoveCursor(int row, int column, bool visible);
void ClearScreen();

// The screen as the BIOS and DIRECT methods have drawn it (80 columns a row,
// CP437 bytes and attributes), kept for every method but MONO. For tests,
// SetOutputMethodForTest selects a method without the terminal check and
// without writing to standard output.
void SetOutputMethodForTest(int method, int rows);
std::string ScreenRowText(int row);            // 80 bytes, row from 1
uint8_t ScreenAttribute(int row, int column);  // from 1

// `draw` runs before every screen line, before the screen is handed to an
// external program and at the end of the run, while the screen is live: the
// status box draws there what it held back to spare the terminal.
void OnBeforeLine(void (*draw)());

// At every end of the program: leave the terminal's cursor below the last
// output, restore the terminal, flush.
void FinishConsole();

}  // namespace quasp::frame
