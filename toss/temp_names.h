// Names in TEMP and INBOUND come from strangers: the members of a bundle are
// written to TEMP by the unpacker with whatever names the bundle gave them,
// and the mailer leaves files in INBOUND under the names their sender chose.
#pragma once

#include <string>
#include <string_view>

namespace quasp::node {
class Node;
}

namespace quasp::toss {

// Whether a name from TEMP or INBOUND may be used as a path: no "\" or "/",
// no "..", no control character (below 0x20, or 0x7F).
bool IsSafeTempName(std::string_view name);

// Makes TEMP's packets safe to open by name, before a pass lists them. An
// entry whose name ends in ".PKT" (any case) and that is a symbolic link is
// removed (never what it points to); one with an unsafe name, or that is not
// a regular file, is renamed to the next free UNSAFEnn.BAD inside TEMP. Each
// is logged with a "? " line and left for the sysop.
void SecureTempPackets(node::Node& node);

// The same for the entries of INBOUND a toss takes: the bundles, and the
// *.PKT files when `packets` (INBOUND's packets are moved to TEMP). Done
// before anything in INBOUND is listed, moved or unpacked.
void SecureInboundNames(node::Node& node, bool packets);

}  // namespace quasp::toss
