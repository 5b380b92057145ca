// SIGINT, SIGTERM and SIGHUP end the run at once: everything the program
// writes survives a stop at any instant (the tosser resumes at its
// checkpoint), so there is no safe point to wait for. The handler gives the
// terminal back (mode, scrolling region, colours, cursor, main screen),
// shows and logs "Interrupted by signal N" and exits with 128 + N.
#pragma once

#include <string>

namespace quasp::platform {

// Installs the handlers; `log_name` is the log in the working directory.
// Only async-signal-safe calls run in the handler: the log line's time comes
// from the clock as read now plus the seconds passed since.
void InstallInterruptHandlers(const std::string& log_name);

}  // namespace quasp::platform
