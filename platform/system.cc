// The clock, free memory and external programs. $QUASP_NOW stops the clock at
// a given instant for tests, so every stamp a run writes is predictable.
#include "platform/system.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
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
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     tm.tm_wday, hundredths};
}

int64_t NowUnix() {
  int64_t seconds;
  int hundredths;
  NowParts(&seconds, &hundredths);
  return seconds;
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
  // The program's own output goes first, and the terminal is handed over in
  // its normal mode.
  FlushOutput();
  bool was_raw = LeaveRawMode();
  pid_t pid = fork();
  if (pid < 0) {
    if (was_raw) ReenterRawMode();
    return -1;
  }
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // the program itself ignores it
    execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (was_raw) ReenterRawMode();
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace quasp::platform
