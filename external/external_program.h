// Running the sysop's external programs (the unpacker, the archiver, the
// command run before tossing): the command line built around "%S", and the
// run itself with the large tables swapped out and the alternate screen up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "external/swap.h"

namespace quasp::external {

// `command` with the text `insert` put where "%S" (any case) stands, at its
// first occurrence; nothing when the command holds no "%S".
std::optional<std::string> SubstituteMark(std::string_view command, std::string_view insert);

// The unpacker command for `bundle` (a DOS path): the UNPACK setting with the
// bundle put where "%S" stands, then a blank and the TEMP directory. Without
// "%S" the bundle is appended before the TEMP directory. Both inserted paths
// are host paths, shell-quoted; the sysop's text is kept as typed.
std::string UnpackCommand(std::string_view unpack, const std::string& bundle,
                          const std::string& temp);

// Runs `command` through the shell with page 1 shown and the status box kept
// as it was. When it fails (an exit status other than 0, or it could not be
// started) the log gets "? " + `setting` + " failed with exit status N: " +
// the command, then the last lines of the program's output, so the sysop
// reads why without having watched; standard error gets them all too. A program still running after
// the `limit` seconds (EXTERNALTIMEOUT; 0 for none) is stopped with its whole process group ("?
// UNPACK did not end within 600 s; stopped: " + the command, then its last lines) and returns
// platform::kCommandStopped; processes it leaves running when it ends are stopped too, and logged.
// Nothing of the program outlives the call. Returns the exit status (-1 when it could not be
// started).
int RunAndReport(std::string_view setting, const std::string& command, int32_t limit);

// RunAndReport with `tables` swapped out around the program.
int RunExternal(std::string_view setting, const std::string& command, int32_t limit,
                Swappable& tables);

}  // namespace quasp::external
