// The rest of the host: clock, free memory, external programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::platform {

struct LocalTime {
  int year, month, day;  // 1..12, 1..31
  int hour, minute, second;
  int weekday;  // 0 = Sunday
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

// What tells this boot of the system from every other: the kernel's boot id
// ($QUASP_BOOT_ID when set, so tests can stand for a restart). Data written
// but not yet synced survives a killed program, never a restart; "" when the
// system does not say.
std::string BootId();

// The line a run writes into the flags it shares with other programs (the
// BBS's EZYMSG.NOW, a mailer's busy flags): "quasp <pid> <boot id>", without
// a line end. A flag that holds it can be told from another program's, and
// one a stopped run left behind from one a live run holds.
std::string OwnRunLine();
// The run that wrote `text` as its first line: its process and boot; none
// when the text is no such line (another program's flag, an empty one).
struct RunOwner {
  long pid = 0;
  std::string boot;
};
std::optional<RunOwner> RunOwnerOf(std::string_view text);
// Whether `owner`'s run is over: it ran before the system last started, or
// its process is gone or is now another program (its number taken again).
// This process itself counts as running.
bool RunIsOver(const RunOwner& owner);

// Status of a program stopped because it did not end within its time limit.
inline constexpr int kCommandStopped = -2;

// Runs a command line through /bin/sh -c and waits for it. Returns the exit
// status (128 + the signal for a program killed by one); -1 when it could not
// be started.
int RunCommand(const std::string& command_line);

struct CommandOutcome {
  int status = -1;                // as RunCommand returns it, or kCommandStopped
  bool left_running = false;      // processes of its group outlived it (and were ended)
  std::vector<std::string> tail;  // its last lines of output, oldest first
};

// RunCommand that also keeps the last `lines` lines the program wrote to its
// standard output and standard error (both are still passed on to ours as
// they come), so a failure can be reported with the program's own words.
//
// The program runs in a process group of its own, and nothing of the group
// outlives the call: what is still running when the program itself ends (a
// background child) is ended with it. With a `time_limit_seconds` above 0
// the group is ended (SIGTERM, a short grace, SIGKILL) once the program has
// run that long, and the status is kCommandStopped; output left behind by
// a process that holds the pipe open never delays the return past the limit.
// When standard input is the terminal and we are in its foreground, the
// program gets the terminal's foreground for the run (its prompts work,
// Ctrl-C reaches it) and we take it back after; a program that Ctrl-C ended
// then ends the run as Ctrl-C would have.
CommandOutcome RunCommandKeepingTail(const std::string& command_line, size_t lines,
                                     int time_limit_seconds = 0);

// True when standard output and standard error are one terminal: what is
// written to standard output is then in front of whoever reads standard
// error, and a copy there would only repeat it.
bool StandardErrorIsTheOutputTerminal();

}  // namespace quasp::platform
