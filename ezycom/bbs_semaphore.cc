// quasp's own EZYMSG.NOW carries the line "quasp <pid> <boot id>", so that
// the next run can tell one a killed run left (removed, or taken over) from
// one a live program holds (waited for).
#include "ezycom/bbs_semaphore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "frame/console.h"
#include "frame/location_codes.h"
#include "msgbase/run_lock.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::ezycom {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);
// Beside it while a run writes bases: the file with the run's line that is
// linked as EZYMSG.NOW whenever the run takes the semaphore. Written once a
// run, so a hold costs a link and an unlink; the run removes it as it ends,
// and one a killed run left is replaced by the next run that writes.
constexpr const char* kOwnSemaphoreName = "EZYMSG.QSP";

}  // namespace

// This process's hold on EZYMSG.NOW: how deep the holds nest, where the file
// is (resolved once, so the hold removes what it created) and whether it
// was made durable; and where this run's EZYMSG.QSP is, once written.
struct SemaphoreHold {
  int depth = 0;
  std::string host;
  bool synced = false;
  std::string own_host;
  std::string own_msgbase;  // the MSGBASE it was written for
  // The node's MSGBASE, where the semaphore lies (the settings' own text:
  // loaded after the store is served).
  const std::string* msgbase = nullptr;
  ~SemaphoreHold() {
    if (!own_host.empty()) ::unlink(own_host.c_str());
  }
};

namespace {

std::string SemaphoreDosName(const SemaphoreHold& h) { return *h.msgbase + kBbsSemaphoreName; }
std::string OwnFileDosName(const SemaphoreHold& h) { return *h.msgbase + kOwnSemaphoreName; }

// This run's line, the same for each hold (the boot id is read once).
const std::string& OwnContent() {
  static const std::string content = platform::OwnRunLine() + "\r\n";
  return content;
}

// Whether the file at `host` holds the line of a quasp run that is over. An
// empty file, or anything else, is another program's. One of this process
// counts too: while no hold is open, nothing of this run is there.
bool LeftByGoneRun(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  char bytes[160] = {};
  in.read(bytes, sizeof bytes - 1);
  const std::optional<platform::RunOwner> owner =
      platform::RunOwnerOf(std::string_view(bytes, static_cast<size_t>(in.gcount())));
  return owner && (owner->pid == getpid() || platform::RunIsOver(*owner));
}

void RemoveHost(const std::string& host) { ::unlink(host.c_str()); }

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

bool NoLinksHere(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS;
}

// Writes this process's line to `fd` (made durable when `synced`) and
// closes it; false when the line could not be written.
bool WriteLine(int fd, bool synced) {
  const std::string& content = OwnContent();
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
      (!synced || fsync(fd) == 0);
  close(fd);
  return written;
}

// This run's EZYMSG.QSP, written and made durable when missing (once a run,
// again when MSGBASE changed or the file went); "" when it cannot be written
// (a full disk).
const std::string& OwnFile(SemaphoreHold& h) {
  if (!h.own_host.empty() && h.own_msgbase == *h.msgbase) return h.own_host;
  if (!h.own_host.empty()) RemoveHost(h.own_host);
  h.own_host.clear();
  const std::string own = platform::HostPath(OwnFileDosName(h));
  // A killed run's: a semaphore it left may be a link to it, so it is
  // unlinked, never written over.
  RemoveHost(own);
  const int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 && WriteLine(fd, true)) {
    h.own_host = own;
    h.own_msgbase = *h.msgbase;
  } else {
    RemoveHost(own);
  }
  return h.own_host;
}

// Makes the semaphore with this process's line in it; false when it exists.
// EZYMSG.QSP is linked as EZYMSG.NOW: the semaphore appears whole in one
// step, so no kill can leave an empty one that no run would know as its own.
// Where the file system has no links (FAT), or the line cannot be written (a
// full disk), it is created and written in place as well as can be.
bool TakeSemaphore(SemaphoreHold& h, const std::string& host, bool synced) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string& own = OwnFile(h);
    if (own.empty()) break;
    if (link(own.c_str(), host.c_str()) == 0) {
      if (synced) platform::SyncDirectoryOf(SemaphoreDosName(h));
      return true;
    }
    const int err = errno;
    if (err == EEXIST) return false;
    if (err == ENOENT) {  // taken away meanwhile: written again
      h.own_host.clear();
      continue;
    }
    if (NoLinksHere(err)) break;
    platform::RaiseFileErrno(err, SemaphoreDosName(h), host);
  }
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    platform::RaiseFileErrno(errno, SemaphoreDosName(h), host);
  }
  WriteLine(fd, synced);
  if (synced) platform::SyncDirectoryOf(SemaphoreDosName(h));
  return true;
}

// Puts this process's semaphore in the place of one a killed run left, in
// one rename of EZYMSG.QSP (written again for the next hold), so that it
// never stops keeping readers out: the base the killed run was replacing may
// be half replaced until the caller has finished it. False when that cannot
// be done here.
bool TakeOver(SemaphoreHold& h, const std::string& host, bool synced) {
  const std::string own = OwnFile(h);
  if (own.empty()) return false;
  h.own_host.clear();
  if (rename(own.c_str(), host.c_str()) != 0) {
    const int err = errno;
    RemoveHost(own);
    platform::RaiseFileErrno(err, SemaphoreDosName(h), host);
  }
  if (synced) platform::SyncDirectoryOf(SemaphoreDosName(h));
  frame::LogAndShow("EZYMSG.NOW left by an interrupted quasp run taken over");
  return true;
}

// Waits while another program's semaphore exists; calls `take` each time it
// may be gone, until `take` says it got its way. One a killed quasp run left
// is handed to `left`, which may take it over (true) or remove it.
template <typename Take, typename Left>
void WaitForOthers(const std::string& host, Take take, Left left) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(msgbase::WaitSeconds("QUASP_SEMAPHORE_WAIT", 60));
  bool said = false;
  while (!take()) {
    if (LeftByGoneRun(host)) {
      if (left()) return;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      frame::LogAbortLine("The message base stays busy (EZYMSG.NOW)");
      throw platform::ProgramEnd{1};
    }
    if (!said) {
      frame::LogAndShow("Waiting for the BBS to finish writing the message base (EZYMSG.NOW)");
      said = true;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

BbsSemaphore::BbsSemaphore() : hold_(std::make_unique<SemaphoreHold>()) {}

BbsSemaphore::~BbsSemaphore() = default;

void BbsSemaphore::Serve(const std::string& msgbase) { hold_->msgbase = &msgbase; }

void BbsSemaphore::Wait() {
  if (hold_->depth > 0) return;
  frame::StepScope step(3131);
  const std::string host = platform::HostPath(SemaphoreDosName(*hold_));
  WaitForOthers(
      host, [&host] { return !Exists(host); },
      [&host] {
        RemoveHost(host);
        return false;
      });
}

BbsSemaphoreHold::BbsSemaphoreHold(BbsSemaphore& semaphore, Durability durability)
    : h_(*semaphore.hold_) {
  SemaphoreHold& h = h_;
  const bool synced = durability == Durability::kSynced;
  frame::StepScope step(3132);
  if (h.depth > 0) {
    if (synced && !h.synced) {
      // Made durable now, for the part of the outer hold that needs it.
      const int fd = open(h.host.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        fsync(fd);
        close(fd);
      }
      platform::SyncDirectoryOf(SemaphoreDosName(h));
      h.synced = true;
    }
    ++h.depth;
    return;
  }
  const std::string host = platform::HostPath(SemaphoreDosName(h));
  WaitForOthers(
      host, [&] { return TakeSemaphore(h, host, synced); },
      [&] {
        if (TakeOver(h, host, synced)) return true;
        RemoveHost(host);
        return false;
      });
  h.host = host;
  h.synced = synced;
  h.depth = 1;
}

BbsSemaphoreHold::~BbsSemaphoreHold() {
  SemaphoreHold& h = h_;
  if (--h.depth > 0) return;
  RemoveHost(h.host);
  h.host.clear();
  h.synced = false;
}

bool BbsSemaphore::RemoveLeft() {
  frame::StepScope step(3133);
  if (hold_->depth > 0) return false;
  const std::string host = platform::HostPath(SemaphoreDosName(*hold_));
  if (!Exists(host) || !LeftByGoneRun(host)) return false;
  RemoveHost(host);
  frame::LogAndShow("EZYMSG.NOW left by an interrupted quasp run removed");
  return true;
}

}  // namespace quasp::ezycom
