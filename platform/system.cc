// The clock, free memory and external programs. $QUASP_NOW stops the clock at
// a given instant for tests, so every stamp a run writes is predictable.
#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace quasp::platform {
namespace {

// The instant of $QUASP_NOW as seconds since the epoch; false when it is not
// set or not of the form "YYYY-MM-DD hh:mm:ss".
bool FixedStart(int64_t* unix_time) {
  const char* text = std::getenv("QUASP_NOW");
  if (text == nullptr) return false;
  std::tm tm{};
  char tail = 0;
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 6) {
    return false;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  *unix_time = t;
  return true;
}

// Now as seconds since the epoch and hundredths of the second.
void NowParts(int64_t* seconds, int* hundredths) {
  int64_t start;
  if (FixedStart(&start)) {
    *seconds = start;
    *hundredths = 0;
    return;
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *seconds = ts.tv_sec;
  *hundredths = static_cast<int>(ts.tv_nsec / 10000000);
}

}  // namespace

LocalTime Now() {
  int64_t seconds;
  int hundredths;
  NowParts(&seconds, &hundredths);
  // A toss asks for the time once a message, and the calendar fields change
  // only with the second: the last conversion is kept, so most calls cost no
  // time-zone lookup.
  static thread_local int64_t converted = INT64_MIN;
  static thread_local std::tm tm{};
  if (seconds != converted) {
    std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &tm);
    converted = seconds;
  }
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     tm.tm_wday, hundredths};
}

int64_t NowUnix() {
  int64_t seconds;
  int hundredths;
  NowParts(&seconds, &hundredths);
  return seconds;
}

std::string BootId() {
  if (const char* id = std::getenv("QUASP_BOOT_ID")) return id;
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

namespace {

constexpr std::string_view kOwnMark = "quasp ";

}  // namespace

std::string OwnRunLine() {
  return std::string(kOwnMark) + std::to_string(getpid()) + " " + BootId();
}

std::optional<RunOwner> RunOwnerOf(std::string_view text) {
  if (!text.starts_with(kOwnMark)) return std::nullopt;
  text.remove_prefix(kOwnMark.size());
  const size_t digits = text.find_first_not_of("0123456789");
  const size_t count = digits == std::string_view::npos ? text.size() : digits;
  if (count == 0 || count > 10) return std::nullopt;
  // The process, then a blank and the boot (a line of an older run may end
  // after its process).
  const std::string_view rest = text.substr(count);
  if (!rest.empty() && rest[0] != ' ' && rest[0] != '\r' && rest[0] != '\n') return std::nullopt;
  RunOwner owner;
  owner.pid = std::stol(std::string(text.substr(0, count)));
  if (!rest.empty() && rest[0] == ' ') {
    const std::string_view boot = rest.substr(1);
    owner.boot = std::string(boot.substr(0, boot.find_first_of("\r\n")));
  }
  return owner;
}

bool RunIsOver(const RunOwner& owner) {
  const std::string now = BootId();
  if (!owner.boot.empty() && !now.empty() && owner.boot != now) return true;
  if (owner.pid <= 0 || owner.pid == getpid()) return false;
  if (kill(static_cast<pid_t>(owner.pid), 0) != 0) return errno == ESRCH;
  std::ifstream comm("/proc/" + std::to_string(owner.pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name)) return false;  // cannot tell: taken as running
  return !name.starts_with("quasp");
}

int64_t FreeMemory() {
  if (const char* text = std::getenv("QUASP_FREE_MEMORY")) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end != text && value >= 0) return value;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kib;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? static_cast<int64_t>(pages) * page_size : 0;
}

int RunCommand(const std::string& command_line) {
  return RunCommandKeepingTail(command_line, 0).status;
}

namespace {

// The last `count` non-empty lines of `text`, without their line ends. A
// progress line rewritten with CR counts in its last state.
std::vector<std::string> LastLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

void PassOn(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// What a program gets between SIGTERM and SIGKILL, at its time limit or
// when it leaves something running.
constexpr int kStopGraceMilliseconds = 2000;
// How often the wait looks whether the program has ended while its output
// is quiet (or held open by a process it left behind).
constexpr int kWaitTickMilliseconds = 20;
// Enough of the end of the output for a few lines, however long it was.
constexpr size_t kKeep = 8192;
// What is read of the output once the program has ended: a process that
// escaped its group cannot keep the call going by writing on.
constexpr int kDrainReads = 256;

long MonotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Orphans of a program's group (a background child whose shell has ended)
// become our children rather than init's, so ending the group reaps them
// too: nothing of it is left, not even as a zombie.
void BecomeReaperOfOrphans() {
  static bool done = false;
  if (!done) prctl(PR_SET_CHILD_SUBREAPER, 1);
  done = true;
}

// Standard input is the terminal and our group is in its foreground (not
// cron, not started with "&").
bool InTerminalForeground() { return isatty(0) == 1 && tcgetpgrp(0) == getpgrp(); }

// The child's side of the fork: a group of its own (with the terminal), the
// signal dispositions a program expects, the output pipe, then the shell.
[[noreturn]] void ExecInOwnGroup(const std::string& command_line, int output, bool hand_terminal,
                                 const sigset_t& mask) {
  setpgid(0, 0);
  if (hand_terminal) SetTerminalGroup(getpid());
  // Our handlers must not run here; what the sysop's shell ignores (nohup)
  // stays ignored.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) std::signal(sig, SIG_DFL);
  }
  std::signal(SIGPIPE, SIG_DFL);  // the program itself ignores it
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (output >= 0) {
    dup2(output, 1);
    dup2(output, 2);
  }
  execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Passes on and keeps what the pipe holds, waiting up to `milliseconds` for
// something; closes it at its end. False when nothing came.
bool ReadOutput(int* fd, int milliseconds, std::string* kept) {
  pollfd ready = {*fd, POLLIN, 0};
  if (poll(&ready, 1, milliseconds) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(*fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return false;
  if (n <= 0) {
    close(*fd);
    *fd = -1;
    return true;
  }
  PassOn(buffer, static_cast<size_t>(n));
  kept->append(buffer, static_cast<size_t>(n));
  if (kept->size() > 2 * kKeep) kept->erase(0, kept->size() - kKeep);
  return true;
}

// Waits for the program while passing its output on; false when `deadline`
// (0: none) came first.
bool AwaitProgram(pid_t pid, long deadline, int* output, std::string* kept, int* status) {
  for (;;) {
    int wait = kWaitTickMilliseconds;
    if (deadline != 0) {
      const long left = deadline - MonotonicMilliseconds();
      if (left <= 0) return false;
      if (left < wait) wait = static_cast<int>(left);
    }
    if (*output >= 0) {
      ReadOutput(output, wait, kept);
    } else {
      poll(nullptr, 0, wait);
    }
    const pid_t waited = waitpid(pid, status, WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) {
      *status = -1;  // not ours to wait for any more: counted as not started
      return true;
    }
  }
}

int ExitStatus(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

CommandOutcome RunCommandKeepingTail(const std::string& command_line, size_t lines,
                                     int time_limit_seconds) {
  CommandOutcome outcome;
  BecomeReaperOfOrphans();
  // The program's own output goes first, and the terminal is handed over in
  // its normal mode.
  FlushOutput();
  const bool was_raw = LeaveRawMode();
  const bool hand_terminal = InTerminalForeground();
  termios mode;
  const bool have_mode = hand_terminal && tcgetattr(0, &mode) == 0;
  int pipefd[2] = {-1, -1};
  if (lines > 0 && pipe2(pipefd, O_CLOEXEC) != 0) pipefd[0] = pipefd[1] = -1;

  // A signal that ends the run must find the group noted, so none comes
  // between the fork and the note.
  sigset_t ending, mask;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &mask);
  const long started = MonotonicMilliseconds();
  const pid_t pid = fork();
  if (pid == 0) ExecInOwnGroup(command_line, pipefd[1], hand_terminal, mask);
  if (pid > 0) {
    setpgid(pid, pid);  // both sides, whichever runs first
    if (hand_terminal) SetTerminalGroup(pid);
    NoteExternalGroup(pid, hand_terminal);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (pipefd[1] >= 0) close(pipefd[1]);
  int output = pipefd[0];

  std::string kept;
  int status = -1;
  if (pid > 0) {
    const long deadline = time_limit_seconds > 0 ? started + time_limit_seconds * 1000L : 0;
    if (AwaitProgram(pid, deadline, &output, &kept, &status)) {
      outcome.status = ExitStatus(status);
      outcome.left_running = EndProcessGroup(pid, SIGTERM, kStopGraceMilliseconds);
    } else {
      outcome.status = kCommandStopped;
      EndProcessGroup(pid, SIGTERM, kStopGraceMilliseconds);
    }
    for (int n = 0; output >= 0 && n < kDrainReads && ReadOutput(&output, 0, &kept); ++n) {
    }
  }
  if (output >= 0) close(output);
  if (hand_terminal) {
    SetTerminalGroup(getpgrp());
    if (have_mode) tcsetattr(0, TCSADRAIN, &mode);
  }
  NoteExternalGroup(0, false);
  if (was_raw) ReenterRawMode();
  outcome.tail = LastLines(kept, lines);
  // Ctrl-C at the program's prompt went to its group only; it was meant
  // for the run as well.
  if (hand_terminal && status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
    raise(SIGINT);
  }
  return outcome;
}

bool StandardErrorIsTheOutputTerminal() {
  if (isatty(1) != 1 || isatty(2) != 1) return false;
  struct stat out {
  }, err{};
  if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

}  // namespace quasp::platform
