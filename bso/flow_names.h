// Where a Binkley-style mailer (binkd and the like) looks for a node's
// outbound: the flow file, the busy flag and the netmail packets are named
// after the node's net and node in hexadecimal, in OUTBOUND for the main
// zone, in OUTBOUND.ZZZ for another zone, and under NNNNFFFF.pnt/ for a
// point. Names are in lower case, as a Linux mailer writes them. Every path
// here is an absolute host path.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"

namespace quasp::bso {

struct OutboundPaths {
  std::string directory;  // OUTBOUND as an absolute host path, no trailing "/"
  int16_t main_zone = 0;  // the zone whose outbound is OUTBOUND itself
};

// OUTBOUND (a setting in either form, "" for the working directory) and the
// zone of the node's main address.
OutboundPaths PathsFor(const std::string& outbound_setting, int16_t main_zone);

// The host path of a DOS-form or Linux-form path, made absolute.
std::string AbsoluteHostPath(const std::string& dos_path);

// The directory of the node's files: OUTBOUND, OUTBOUND.zzz (three
// lower-case hexadecimal digits) for another zone, + "/nnnnffff.pnt" for a
// point. A zone of 0 counts as the main zone.
std::string NodeDirectory(const OutboundPaths& paths, const fido::Address& address);
// The node's files without their extension: NodeDirectory + "/nnnnffff",
// or + "/0000pppp" for a point.
std::string NodeStem(const OutboundPaths& paths, const fido::Address& address);

// The flavours of a netmail packet and the flow file.
enum class Flavour { kNormal, kCrash, kHold };
std::string FlowFileName(const std::string& stem);               // .flo
std::string BusyFlagName(const std::string& stem);               // .bsy
std::string PacketFileName(const std::string& stem, Flavour f);  // .out .cut .hut

// Creates NodeDirectory (and the zone directory above it) when missing.
void EnsureNodeDirectory(const OutboundPaths& paths, const fido::Address& address);

}  // namespace quasp::bso
