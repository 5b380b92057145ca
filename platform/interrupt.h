// SIGINT, SIGTERM and SIGHUP end the run at once: everything the program
// writes survives a stop at any instant (the tosser resumes at its
// checkpoint), so there is no safe point to wait for. The handler first ends
// the external program running meanwhile (its whole process group), then
// gives the terminal back (foreground group, mode, scrolling region, colours,
// cursor, main screen), shows and logs "Interrupted by signal N" and exits
// with 128 + N.
#pragma once

#include <string>

namespace quasp::platform {

// Installs the handlers; `log_name` is the log in the working directory.
// Only async-signal-safe calls run in the handler: the log line's time comes
// from the clock as read now plus the seconds passed since.
void InstallInterruptHandlers(const std::string& log_name);

// The process group of the external program running now (0: none), and
// whether the terminal's foreground was handed to it. A signal that ends the
// run ends that group first, so nothing of it outlives the run.
void NoteExternalGroup(int group, bool holds_terminal);

// Ends process group `group`: `sig` (with SIGCONT, so stopped members get
// it), up to `grace_milliseconds` for it to go, then SIGKILL. Members that
// are our children are reaped (quasp is made their reaper while it runs
// programs), so the group is gone, not left as zombies. Returns once the
// group has no member left, or a few seconds after SIGKILL when one cannot
// be ended (stuck in the kernel); false when there was nothing left to end.
// Async-signal-safe.
bool EndProcessGroup(int group, int sig, int grace_milliseconds);

// Makes `group` the foreground group of the terminal on standard input,
// SIGTTOU ignored meanwhile (a background group may not do so otherwise).
// Async-signal-safe.
void SetTerminalGroup(int group);

}  // namespace quasp::platform
