// Standard output and the keyboard. Screen text is code page 437 and reaches
// the terminal as UTF-8 through the table below; control bytes become their
// CP437 glyphs, so a message can never send an escape sequence.
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quasp::platform {
namespace {

// Unicode code points of the CP437 glyphs. 0x00 shows as a blank, as on the
// PC screen.
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kDelete = 0x2302;
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string* out, char16_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char16_t Glyph(unsigned char b) {
  if (b < 0x20) return kLow[b];
  if (b == 0x7F) return kDelete;
  if (b >= 0x80) return kHigh[b - 0x80];
  return b;
}

// --- output ---------------------------------------------------------------

constexpr size_t kOutputLimit = 16 * 1024;
std::string output_buffer;
bool flush_at_exit = false;

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken output is not worth ending the run for
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// --- keyboard -------------------------------------------------------------

termios saved_mode;
volatile sig_atomic_t raw_active = 0;
bool exit_hooks_installed = false;

void RestoreOnSignal(int sig) {
  if (raw_active) tcsetattr(0, TCSANOW, &saved_mode);
  raw_active = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallExitHooks() {
  if (exit_hooks_installed) return;
  exit_hooks_installed = true;
  std::atexit(RestoreTerminal);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_DFL) signal(sig, RestoreOnSignal);
  }
}

// Keys one at a time without echo; Ctrl-C still interrupts.
void EnterRawMode() {
  if (raw_active || tcgetattr(0, &saved_mode) != 0) return;
  InstallExitHooks();
  termios raw = saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) raw_active = 1;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes, bool keep_line_ends) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(ch);
    } else if (keep_line_ends && (b == '\r' || b == '\n')) {
      out.push_back(ch);
    } else {
      AppendUtf8(&out, Glyph(b));
    }
  }
  return out;
}

bool StdoutIsTerminal() { return isatty(1) == 1; }

int TerminalRows() {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 25;
}

int TerminalColumns() {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

const TerminalAbilities& OwnTerminalAbilities() {
  // $TERM does not change while the run goes on; the database is read once.
  static const TerminalAbilities abilities = [] {
    const char* term = std::getenv("TERM");
    return TerminalAbilitiesOf(term == nullptr ? "" : term);
  }();
  return abilities;
}

bool TerminalUnderstandsAnsi() { return OwnTerminalAbilities().screen; }

void WriteOutput(std::string_view bytes) {
  if (!flush_at_exit) {
    flush_at_exit = true;
    std::atexit(FlushOutput);
  }
  output_buffer.append(bytes);
  if (output_buffer.size() >= kOutputLimit) FlushOutput();
}

void FlushOutput() {
  WriteAll(1, output_buffer.data(), output_buffer.size());
  output_buffer.clear();
}

void WriteError(std::string_view bytes) {
  FlushOutput();
  WriteAll(2, bytes.data(), bytes.size());
}

std::string AnsiAttribute(uint8_t attribute) {
  // PC colour numbers run blue, green, cyan, red...; ANSI's run red, green,
  // yellow, blue...: the two swap the red and blue bits.
  auto ansi = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  int fg = ansi(attribute & 7) + ((attribute & 8) ? 90 : 30);
  int bg = ansi((attribute >> 4) & 7) + ((attribute & 0x80) ? 100 : 40);
  return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string AnsiMoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string AnsiScrollRegion(int top, int bottom) {
  return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

std::string AnsiClearScreen() { return "\x1b[2J"; }

std::string AnsiCursorVisible(bool visible) { return visible ? "\x1b[?25h" : "\x1b[?25l"; }

std::string AnsiAlternateScreen(bool on) { return on ? "\x1b[?1049h" : "\x1b[?1049l"; }

int ReadKey() {
  FlushOutput();  // the prompt must be visible before we wait
  if (isatty(0)) EnterRawMode();
  unsigned char b;
  for (;;) {
    ssize_t n = read(0, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void DiscardWaitingKeys() {
  if (isatty(0)) tcflush(0, TCIFLUSH);
}

void RestoreTerminal() {
  if (raw_active) {
    tcsetattr(0, TCSANOW, &saved_mode);
    raw_active = 0;
  }
}

bool LeaveRawMode() {
  bool was_raw = raw_active;
  RestoreTerminal();
  return was_raw;
}

void ReenterRawMode() {
  if (isatty(0)) EnterRawMode();
}

void PlayAlertTune() {
  // SOS at tempo 120: tones of 1/32 with rests of 1/32, tones of 1/10 with
  // rests of 1/16, then 1/32 again. A BEL cannot be held, so each tone is a
  // BEL followed by the tone's and the rest's time.
  const int kShort = 62 + 62, kLong = 200 + 125;
  const int pattern[9] = {kShort, kShort, kShort, kLong, kLong, kLong, kShort, kShort, kShort};
  // Only a terminal can sound it; a run from cron or a pipe does not wait
  // two seconds for nobody.
  if (!StdoutIsTerminal()) return;
  FlushOutput();
  for (int wait : pattern) {
    WriteAll(1, "\a", 1);
    Pause(wait);
  }
}

void Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace quasp::platform
