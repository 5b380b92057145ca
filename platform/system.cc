// The clock, free memory and external programs. $QUASP_NOW stops the clock at
// a given instant for tests, so every stamp a run writes is predictable.
#include "platform/system.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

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
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 6) {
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

}  // namespace

CommandOutcome RunCommandKeepingTail(const std::string& command_line, size_t lines) {
  // Enough of the end of the output for a few lines, however long it was.
  constexpr size_t kKeep = 8192;
  CommandOutcome outcome;
  // The program's own output goes first, and the terminal is handed over in
  // its normal mode.
  FlushOutput();
  bool was_raw = LeaveRawMode();
  int pipefd[2] = {-1, -1};
  if (lines > 0 && pipe(pipefd) != 0) pipefd[0] = pipefd[1] = -1;
  pid_t pid = fork();
  if (pid < 0) {
    if (pipefd[0] >= 0) {
      close(pipefd[0]);
      close(pipefd[1]);
    }
    if (was_raw) ReenterRawMode();
    return outcome;
  }
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // the program itself ignores it
    if (pipefd[1] >= 0) {
      dup2(pipefd[1], 1);
      dup2(pipefd[1], 2);
      close(pipefd[0]);
      close(pipefd[1]);
    }
    execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string kept;
  if (pipefd[0] >= 0) {
    close(pipefd[1]);
    char buffer[4096];
    for (;;) {
      ssize_t n = read(pipefd[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      PassOn(buffer, static_cast<size_t>(n));
      kept.append(buffer, static_cast<size_t>(n));
      if (kept.size() > 2 * kKeep) kept.erase(0, kept.size() - kKeep);
    }
    close(pipefd[0]);
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (was_raw) ReenterRawMode();
  outcome.tail = LastLines(kept, lines);
  if (waited < 0) return outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace quasp::platform
