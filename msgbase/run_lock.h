// One run at a time, and no base written while the BBS writes its bases.
#pragma once

#include <string>

namespace quasp::msgbase {

// The lock file in the working directory. Never deleted: the lock is the
// kernel's flock on it, dropped when the process ends however it ends.
inline constexpr const char* kRunLockName = "QUASP.LCK";
// The Ezycom BBS's semaphore in the message base directory: while it exists
// the BBS is writing the bases. quasp never creates it.
inline constexpr const char* kBbsSemaphoreName = "EZYMSG.NOW";

// Takes the exclusive run lock, waiting while another run holds it for at most
// QUASP_LOCK_WAIT seconds (default 60). Past that, logs "Another quasp run
// holds the lock" and ends the run with exit status 1. Held to the end of the
// process; a second call does nothing.
void AcquireRunLock();

// Returns once MSGBASE's EZYMSG.NOW is gone. While it exists, logs one line
// and waits at most QUASP_SEMAPHORE_WAIT seconds (default 60), then logs
// "The message base stays busy (EZYMSG.NOW)" and ends the run with exit
// status 1. Call it before writing a base; OpenBase calls it whenever it
// opens a base's files.
void WaitForBbsSemaphore();

// Seconds of a bounded wait: the environment variable's whole number, else
// `fallback` (tests set the waits short).
int WaitSeconds(const char* variable, int fallback);

}  // namespace quasp::msgbase
