// The run lock is a flock, not a file that exists while a run is going: a
// killed run leaves no stale lock behind, and two runs started in the same
// instant cannot both believe they took it.
#include "msgbase/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "config/settings.h"
#include "frame/console.h"
#include "frame/error_handler.h"
#include "frame/location_codes.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::msgbase {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);
// The lock file's content, always of one length: a run whose error report
// could not be logged (a full disk) overwrites it in place, which needs no
// new disk block, and the next run says so in the log.
constexpr char kQuiet[] = "quasp run lock.\n";
constexpr char kUnlogged[] = "report unlogged\n";
static_assert(sizeof kQuiet == sizeof kUnlogged);
constexpr size_t kMarkSize = sizeof kQuiet - 1;

void WriteMark(int fd, const char* mark) {
  if (pwrite(fd, mark, kMarkSize, 0) != static_cast<ssize_t>(kMarkSize)) {
    // Best effort: the lock itself does not depend on it.
  }
}

// The lock belongs to the process: taken once, held until it exits, and
// released by the system however it ends.
int& LockDescriptor() {
  static int fd = -1;
  return fd;
}

}  // namespace

int WaitSeconds(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 24 * 3600) return fallback;
  return static_cast<int>(value);
}

void AcquireRunLock() {
  int& fd = LockDescriptor();
  if (fd >= 0) return;
  frame::StepScope step(3130);
  const std::string host = platform::HostPath(kRunLockName);
  int opened = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (opened < 0) platform::RaiseFileErrno(errno, kRunLockName, host);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds("QUASP_LOCK_WAIT", 60));
  bool said = false;
  while (flock(opened, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      close(opened);
      platform::RaiseErrno(err, kRunLockName);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(opened);
      frame::LogAbortLine("Another quasp run holds the lock");
      throw platform::ProgramEnd{1};
    }
    if (!said) {
      // The title line is still open: the message gets a line of its own.
      frame::ShowLine("", 7);
      frame::ShowLine("Waiting for another quasp run to end...", 7);
      said = true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  fd = opened;
  char mark[kMarkSize] = {};
  ssize_t got = pread(fd, mark, kMarkSize, 0);
  if (got == static_cast<ssize_t>(kMarkSize) && std::memcmp(mark, kUnlogged, kMarkSize) == 0) {
    frame::LogAndShow("The previous run ended with an error report that could not be logged");
  }
  if (got != static_cast<ssize_t>(kMarkSize) || std::memcmp(mark, kQuiet, kMarkSize) != 0) {
    WriteMark(fd, kQuiet);
  }
}

void NoteReportUnlogged() {
  if (LockDescriptor() >= 0) WriteMark(LockDescriptor(), kUnlogged);
}

}  // namespace quasp::msgbase
