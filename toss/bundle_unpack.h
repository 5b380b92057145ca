// Unpacking a bundle exactly once. The unpacker writes into a staging
// directory below TEMP; BUNDLE.QSP says which bundle is being unpacked and
// whether its output is complete. Only then are the files moved into TEMP and
// the bundle deleted, so a run stopped anywhere neither unpacks a bundle
// twice (its mail would go to DUPES a second time) nor loses one.
#pragma once

#include <string>

#include "config/settings.h"

namespace quasp::node {
class Node;
}

namespace quasp::toss {

inline constexpr const char* kUnpackFileName = "BUNDLE.QSP";
inline constexpr const char* kStagingName = "UNPACKED";

// Runs the unpacker on INBOUND + `bundle` into the staging directory. When
// packets came out, at its top or in directories the unpacker made below it
// (a symbolic link to a directory is not followed): they are moved into
// TEMP, each under a name no entry of TEMP has, with whatever else the
// bundle held (directories left empty once their packets are out stay
// behind), the bundle is deleted, and the result is true. Otherwise the
// bundle stays and the result is false.
bool UnpackIntoTemp(node::Node& node, const std::string& bundle);

// Settles what a stopped run left: output of a finished unpack is moved into
// TEMP and its bundle deleted; that of an unfinished one is thrown away (the
// bundle is still there and is unpacked again).
void RecoverInterruptedUnpack(const config::Settings& cfg);

}  // namespace quasp::toss
