// From an area tag to an area of the in-memory area table, creating the area
// (base number, record, log line, AREA.CFG entry) when a toss meets a new tag.
#pragma once

#include <string_view>

namespace quasp::toss {

inline constexpr int kCreateArea = -1;  // FindArea's create argument
inline constexpr int kLookUpOnly = 0;

// The kinds of area a creation makes.
inline constexpr int kSpecialArea = 0;  // PERSONAL, DUPES
inline constexpr int kEchoArea = 1;     // an echo tag met in a packet
inline constexpr int kNetmailArea = 2;  // NETMAIL_ + address

// The index of the area whose 40-character tag equals `tag` blank-padded and
// cut to 40 (exact bytes, no case folding). When there is none: with create
// kCreateArea the area is created and its new index returned, otherwise 0
// and nothing is created. A creation takes the uplink and local address from
// LastPacketHeader(). Creating a tag that holds a control character (below
// 0x20 or 0x7F) is refused with RuntimeError 5; a full table (count == slots)
// is logged and raises RuntimeError 7.
int FindArea(std::string_view tag, int create, int kind);

// Set by every creation; the toss run recompiles AREA.CFG when it is set.
bool& AreasChanged();

}  // namespace quasp::toss
