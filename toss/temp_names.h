// Names in TEMP come from strangers: the members of a bundle are written
// there by the unpacker with whatever names the bundle gave them.
#pragma once

#include <string>
#include <string_view>

namespace quasp::toss {

// Whether a packet name from TEMP may be used as a path: no "\" or "/", no
// "..", no control character (below 0x20, or 0x7F).
bool IsSafeTempName(std::string_view name);

// Makes TEMP's packets safe to open by name, before a pass lists them. An
// entry whose name ends in ".PKT" (any case) and that is a symbolic link is
// removed (never what it points to); one with an unsafe name, or that is not
// a regular file, is renamed to the next free UNSAFEnn.BAD inside TEMP. Each
// is logged with a "? " line and left for the sysop.
void SecureTempPackets();

}  // namespace quasp::toss
