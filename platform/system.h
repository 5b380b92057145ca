// The rest of the host: clock, free memory, external programs.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::platform {

struct LocalTime {
  int year, month, day;            // 1..12, 1..31
  int hour, minute, second;
  int weekday;                     // 0 = Sunday
  int hundredths;
};

// Now, in local time. $QUASP_NOW ("YYYY-MM-DD hh:mm:ss") fixes the clock for
// tests.
LocalTime Now();
// Seconds since the epoch as Now() sees it.
int64_t NowUnix();

// Free memory in bytes: $QUASP_FREE_MEMORY when set, else the system's
// available memory.
int64_t FreeMemory();

// Runs a command line through /bin/sh -c and waits for it. The exit status is
// returned (the program never looks at it); -1 when it could not be started.
int RunCommand(const std::string& command_line);

}  // namespace quasp::platform
