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
#include <thread>

#include "config/settings.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::msgbase {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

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
      frame::ShowLine("Waiting for another quasp run to end...", 7);
      said = true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  fd = opened;
}

void WaitForBbsSemaphore() {
  frame::StepScope step(3131);
  const std::string semaphore = config::Cfg().msgbase + kBbsSemaphoreName;
  if (!platform::PathExists(semaphore)) return;
  frame::LogAndShow("Waiting for the BBS to finish writing the message base (EZYMSG.NOW)");
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(WaitSeconds("QUASP_SEMAPHORE_WAIT", 60));
  while (platform::PathExists(semaphore)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      frame::LogAbortLine("The message base stays busy (EZYMSG.NOW)");
      throw platform::ProgramEnd{1};
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace quasp::msgbase
