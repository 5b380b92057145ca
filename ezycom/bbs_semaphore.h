// EZYMSG.NOW, the Ezycom BBS's semaphore in the message base directory:
// while it exists a program is writing the bases, and the others wait.
// quasp waits for the BBS's and holds its own while it writes.
#pragma once

#include <memory>

namespace quasp::ezycom {

inline constexpr const char* kBbsSemaphoreName = "EZYMSG.NOW";

struct SemaphoreHold;

// This process's side of EZYMSG.NOW: whether and how deep it holds it.
class BbsSemaphore {
 public:
  BbsSemaphore();
  ~BbsSemaphore();  // removes this run's EZYMSG.QSP
  BbsSemaphore(const BbsSemaphore&) = delete;
  BbsSemaphore& operator=(const BbsSemaphore&) = delete;

  // Returns once MSGBASE's EZYMSG.NOW is gone, or at once while this process
  // holds it. While another program's exists, logs one line and waits at most
  // QUASP_SEMAPHORE_WAIT seconds (default 60), then logs "The message base
  // stays busy (EZYMSG.NOW)" and ends the run with exit status 1. One that a
  // quasp run left behind (killed while it held it) counts as gone and is
  // removed. OpenBase calls it whenever it opens a base's files.
  // The node's MSGBASE setting (a directory ending in "\\"), read at each
  // use; served before any.
  void Serve(const std::string& msgbase);
  void Wait();

  // At start-up, under the run lock: removes an EZYMSG.NOW that a quasp run
  // left behind (its process is gone, or the system restarted since),
  // logging one line. Another program's is left alone. True when one was
  // removed.
  bool RemoveLeft();

 private:
  friend class BbsSemaphoreHold;
  std::unique_ptr<SemaphoreHold> hold_;
};

// While one lives, this process holds EZYMSG.NOW: created exclusively in
// MSGBASE (after waiting for another program's, as WaitForBbsSemaphore
// does) with "quasp <pid> <boot id>" in it, and removed when the outermost
// hold ends, however it ends. A kill leaves it behind; the next run knows it
// by that line and removes it, or takes it over when it has a base to mend. Holds nest: only the
// outermost creates and removes the file. The line is written once a run, to EZYMSG.QSP beside it,
// which each hold links as EZYMSG.NOW, so the semaphore never exists without it; the run removes
// EZYMSG.QSP as it ends.
class BbsSemaphoreHold {
 public:
  // kSynced: the file and its name are durable before the hold goes on, so
  // that a power cut within the hold leaves it in place too (it keeps
  // readers out of a base whose two files are being replaced).
  enum class Durability { kPlain, kSynced };
  explicit BbsSemaphoreHold(BbsSemaphore& semaphore, Durability durability = Durability::kPlain);
  ~BbsSemaphoreHold();
  BbsSemaphoreHold(const BbsSemaphoreHold&) = delete;
  BbsSemaphoreHold& operator=(const BbsSemaphoreHold&) = delete;

 private:
  SemaphoreHold& h_;
};

}  // namespace quasp::ezycom
