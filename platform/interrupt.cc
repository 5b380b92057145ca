#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace quasp::platform {
namespace {

char g_log[4096];
// A terminal that can have been given the screen, and whether it has an
// alternate screen to leave: nothing else gets escape sequences.
bool g_terminal = false;
bool g_alternate_screen = false;
// Whether the line saying why the run ended goes to standard error too: not
// when that is the terminal which shows it already.
bool g_copy_to_error = false;
struct termios g_mode;
bool g_have_mode = false;
long g_start_seconds_of_day = 0;  // the program's clock when installed
time_t g_start_real = 0;
volatile sig_atomic_t g_external_group = 0;
volatile sig_atomic_t g_external_holds_terminal = 0;

// The time an external program gets to end on the signal that ends the run.
constexpr int kInterruptGraceMilliseconds = 2000;
// How long a SIGKILLed group is waited for: only a process stuck in the
// kernel outlasts it.
constexpr int kKillWaitMilliseconds = 5000;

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

long MonotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Reaps what of `group` has ended; true once no member is left.
bool GroupGone(int group) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
  return kill(-group, 0) != 0 && errno == ESRCH;
}

bool AwaitGroupGone(int group, int milliseconds) {
  const long until = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    if (GroupGone(group)) return true;
    if (MonotonicMilliseconds() >= until) return false;
    const timespec tick = {0, 10 * 1000000L};
    nanosleep(&tick, nullptr);
  }
}

void OnInterrupt(int sig) {
  if (const int group = g_external_group; group > 0) {
    EndProcessGroup(group, sig, kInterruptGraceMilliseconds);
    if (g_external_holds_terminal) SetTerminalGroup(getpgrp());
  }
  if (g_have_mode) {
    // Should the run have been put in the background meanwhile, the mode
    // is still restored rather than the run stopped by SIGTTOU.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, nullptr);
    tcsetattr(0, TCSANOW, &g_mode);
  }
  char text[128];
  size_t n = 0;
  Append(text, &n, "Interrupted by signal ");
  AppendNumber(text, &n, sig, 1);
  if (g_terminal) {
    // Main screen, whole-screen scrolling, plain colours, cursor shown, then
    // the line on the bottom row.
    static const char kMainScreen[] = "\x1b[?1049l";
    static const char kRestore[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[999;1H\r\n";
    if (g_alternate_screen) WriteAll(1, kMainScreen, sizeof kMainScreen - 1);
    WriteAll(1, kRestore, sizeof kRestore - 1);
  } else {
    WriteAll(1, "\r\n", 2);
  }
  WriteAll(1, text, n);
  WriteAll(1, "\r\n", 2);
  if (g_copy_to_error) {
    WriteAll(2, "quasp: ", 7);
    WriteAll(2, text, n);
    WriteAll(2, "\n", 1);
  }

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
  _exit(128 + sig);
}

}  // namespace

void NoteExternalGroup(int group, bool holds_terminal) {
  g_external_holds_terminal = holds_terminal ? 1 : 0;
  g_external_group = group;
}

bool EndProcessGroup(int group, int sig, int grace_milliseconds) {
  if (group <= 0 || GroupGone(group)) return false;
  kill(-group, sig);
  kill(-group, SIGCONT);
  if (!AwaitGroupGone(group, grace_milliseconds)) {
    kill(-group, SIGKILL);
    AwaitGroupGone(group, kKillWaitMilliseconds);
  }
  return true;
}

void SetTerminalGroup(int group) {
  struct sigaction ignore, old;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(0, group);
  sigaction(SIGTTOU, &old, nullptr);
}

void InstallInterruptHandlers(const std::string& log_name) {
  std::string host = HostPath(log_name);
  std::strncpy(g_log, host.c_str(), sizeof g_log - 1);
  // Read here, not in the handler: terminfo is no business of a signal.
  g_terminal = isatty(1) == 1 && TerminalUnderstandsAnsi();
  g_alternate_screen = g_terminal && OwnTerminalAbilities().alternate_screen;
  g_copy_to_error = !StandardErrorIsTheOutputTerminal();
  g_have_mode = isatty(0) == 1 && tcgetattr(0, &g_mode) == 0;
  LocalTime t = Now();
  g_start_seconds_of_day = t.hour * 3600L + t.minute * 60L + t.second;
  g_start_real = time(nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace quasp::platform
