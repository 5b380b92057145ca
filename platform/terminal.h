// The console as the program draws it: a text screen of code page 437 cells
// with PC colour attributes, realised with ANSI/VT100 sequences on a terminal
// and as plain text elsewhere. Every byte reaches standard output as UTF-8
// through the CP437 table, control characters as their CP437 glyphs, so no
// byte from a message can act as an escape sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::platform {

// The UTF-8 text of CP437 bytes. With `keep_line_ends`, CR and LF stay
// control characters; every other byte below 0x20, and 0x7F, becomes its glyph.
std::string Cp437ToUtf8(std::string_view bytes, bool keep_line_ends);

// True when standard output is a terminal.
bool StdoutIsTerminal();
// Screen rows from the terminal size, 25 when unknown.
int TerminalRows();
// Columns of the terminal, 80 when unknown.
int TerminalColumns();

// What a terminal type can do, as its terminfo entry says. A type the
// database does not know can do nothing: it gets plain lines.
struct TerminalAbilities {
  bool known = false;             // the database has an entry for it
  bool colours = false;           // `colors` is 8 or more
  bool alternate_screen = false;  // smcup and rmcup
  bool screen = false;            // cursor addressing (cup) and a scroll region (csr)
};
// The entry of `term` ("" or a name with a '/' is no terminal).
TerminalAbilities TerminalAbilitiesOf(const std::string& term);
// The abilities of $TERM, read once a process.
const TerminalAbilities& OwnTerminalAbilities();
// True when $TERM's terminal can hold the screen with its status box above
// a scrolling print area: terminfo gives it cursor addressing and a scroll
// region. TERM unset, unknown, "dumb" or "vt52" cannot.
bool TerminalUnderstandsAnsi();

// Writes bytes to standard output unchanged (already converted UTF-8 or
// escape sequences of our own). Flushed by FlushOutput.
void WriteOutput(std::string_view bytes);
void FlushOutput();
// Writes bytes to standard error at once (standard output is flushed first,
// so the two keep their order where both go to one place).
void WriteError(std::string_view bytes);

// ANSI sequences for the terminal console.
std::string AnsiAttribute(uint8_t attribute);       // PC attribute to SGR
std::string AnsiMoveTo(int row, int column);        // 1-based
std::string AnsiScrollRegion(int top, int bottom);  // 1-based, inclusive
std::string AnsiClearScreen();
std::string AnsiCursorVisible(bool visible);
std::string AnsiAlternateScreen(bool on);

// Keyboard: one key at a time, raw mode on a terminal. From a standard input
// that is not a terminal bytes are read; at its end ReadKey returns -1.
int ReadKey();
// Throws away keys waiting on a terminal; a piped input is left alone.
void DiscardWaitingKeys();
// Restores the terminal mode (called at every end of the program).
void RestoreTerminal();
// Around an external program: LeaveRawMode hands the terminal over in its
// normal mode and tells whether the raw keyboard mode was in force;
// ReenterRawMode takes it back.
bool LeaveRawMode();
void ReenterRawMode();

// The alert tune: a timed pattern of BEL characters (three short, three long,
// three short).
void PlayAlertTune();

// Pauses for the given milliseconds.
void Pause(int milliseconds);

}  // namespace quasp::platform
