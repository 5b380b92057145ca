// The TOSS command: the packets waiting in TEMP, then every ARCmail bundle of
// INBOUND unpacked into TEMP and its packets tossed, the per-area and total
// results, the netmail import, the run-state files and, after new areas, the
// recompiled area table and GoldED area file.
#pragma once

#include <string>
#include <string_view>

namespace quasp::toss {

void TossRun();

// Tosses every *.PKT of TEMP, in directory order.
void TossAllPackets();

// True for an ARCmail bundle name: the two letters after the first "." name a
// weekday (MO TU WE TH FR SA SU, any case) and the name ends in a digit.
bool IsBundleName(std::string_view name);

// The unpacker command for `bundle` (a DOS path): the UNPACK setting with the
// bundle put where "%S" (any case) stands, then a blank and the TEMP
// directory. Without "%S" the bundle is appended before the TEMP directory.
// Both inserted paths are host paths, shell-quoted; the sysop's text is kept
// as typed.
std::string UnpackCommand(std::string_view unpack, const std::string& bundle,
                          const std::string& temp);

// Runs `command` through the shell with the tables swapped out and page 1
// shown; the exit status is not looked at.
void RunExternal(const std::string& command);

}  // namespace quasp::toss
