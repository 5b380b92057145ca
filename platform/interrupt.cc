/*
 * Ends the run on a signal. Installation gathers what the handler needs into globals, since
 * allocating or converting time zones is not allowed there; the handler restores the terminal,
 * builds its message in stack buffers, and sends it to screen and log with plain writes. The mode
 * restored is the one found at installation, so install before switching to raw mode.
 */
#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/system.h"

namespace quasp::platform {
namespace {

char g_log[4096];
bool g_terminal = false;
struct termios g_mode;
bool g_have_mode = false;
long g_start_seconds_of_day = 0;  // the program's clock when installed
time_t g_start_real = 0;

void Append(char* out, size_t* at, const char* text) {
  while (*text != '\0' && *at + 1 < 128) out[(*at)++] = *text++;
  out[*at] = '\0';
}

// Digits are produced lowest first and copied out in reverse, padded to the minimum width: 5 with
// width 2 gives 05.
void AppendNumber(char* out, size_t* at, long n, int digits) {
  char buf[16];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && len < 15);
  while (len < digits) buf[len++] = '0';
  while (len > 0 && *at + 1 < 128) out[(*at)++] = buf[--len];
  out[*at] = '\0';
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void OnInterrupt(int sig) {
  if (g_have_mode) tcsetattr(0, TCSANOW, &g_mode);
  char text[128];
  size_t n = 0;
  Append(text, &n, "Interrupted by signal ");
  AppendNumber(text, &n, sig, 1);
  if (g_terminal) {
    // Main screen, whole-screen scrolling, plain colours, cursor shown, then
    // the line on the bottom row.
    static const char kRestore[] = "\x1b[?1049l\x1b[r\x1b[0m\x1b[?25h\x1b[999;1H\r\n";
    WriteAll(1, kRestore, sizeof kRestore - 1);
  } else {
    WriteAll(1, "\r\n", 2);
  }
  WriteAll(1, text, n);
  WriteAll(1, "\r\n", 2);

  // Wraps past midnight: started at 23:59:50 (86390), 20 seconds later 86410 % 86400 = 10, shown
  // as 00:00:10.
  long now = (g_start_seconds_of_day + (time(nullptr) - g_start_real)) % 86400;
  char line[160];
  size_t m = 0;
  Append(line, &m, "> ");
  AppendNumber(line, &m, now / 3600, 2);
  Append(line, &m, ":");
  AppendNumber(line, &m, now / 60 % 60, 2);
  Append(line, &m, ":");
  AppendNumber(line, &m, now % 60, 2);
  Append(line, &m, "  ");
  Append(line, &m, text);
  Append(line, &m, "\r\n");
  int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    WriteAll(fd, line, m);
    close(fd);
  }
  // Skips exit handlers and stdio flushing, which must not run inside a signal handler. SIGINT
  // gives 130.
  _exit(128 + sig);
}

}  // namespace

void InstallInterruptHandlers(const std::string& log_name) {
  std::string host = HostPath(log_name);
  // The zeroed last byte is left alone, so an overlong path is cut but stays terminated.
  std::strncpy(g_log, host.c_str(), sizeof g_log - 1);
  g_terminal = isatty(1) == 1;
  g_have_mode = isatty(0) == 1 && tcgetattr(0, &g_mode) == 0;
  LocalTime t = Now();
  g_start_seconds_of_day = t.hour * 3600L + t.minute * 60L + t.second;
  g_start_real = time(nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Holds back the other signals while one is handled, so none interrupts the terminal restore.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace quasp::platform
