// One run at a time.
#pragma once

#include <string>

namespace quasp::msgbase {

// The lock file in the working directory. Never deleted: the lock is the
// kernel's flock on it, dropped when the process ends however it ends.
inline constexpr const char* kRunLockName = "QUASP.LCK";

// Takes the exclusive run lock, waiting while another run holds it for at most
// QUASP_LOCK_WAIT seconds (default 60). Past that, logs "Another quasp run
// holds the lock" and ends the run with exit status 1. Held to the end of the
// process; a second call does nothing.
void AcquireRunLock();

// A failure report could not be written to the log (a full disk): the lock
// file says so, and the next run logs it. Nothing before the lock is taken.
void NoteReportUnlogged();

// Seconds of a bounded wait: the environment variable's whole number, else
// `fallback` (tests set the waits short).
int WaitSeconds(const char* variable, int fallback);

}  // namespace quasp::msgbase
