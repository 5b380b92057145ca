// The TOSS command: the packets waiting in TEMP, then every ARCmail bundle of
// INBOUND unpacked into TEMP and its packets tossed, the per-area and total
// results, the netmail import, the run-state files and, after new areas, the
// recompiled area table and GoldED area file.
#pragma once

#include <string>
#include <string_view>

namespace quasp::node {
class Node;
}

namespace quasp::toss {

struct Tossing;

// Returns the exit status the run has earned so far.
int TossRun(node::Node& node);

// Tosses every *.PKT of TEMP, in directory order.
void TossAllPackets(Tossing& t);

// True for an ARCmail bundle name: the two letters after the first "." name a
// weekday (MO TU WE TH FR SA SU, any case) and the name ends in a digit; or
// eight hexadecimal digits, the day code and a letter (any case), as ARCmail
// names a day's bundles after the tenth.
bool IsBundleName(std::string_view name);

}  // namespace quasp::toss
