// From an area tag to an area of the in-memory area table, creating the area
// (base number, record, log line, AREA.CFG entry) when a toss meets a new tag.
#pragma once

#include <string_view>
#include <vector>

#include "config/area_config.h"
#include "fido/address.h"

namespace quasp::toss {

struct Tossing;

// What the creations of one toss have done.
struct CreatedAreas {
  // Base numbers handed out. A base gets its files only when its first
  // message is stored, and an area created for a duplicate never gets one;
  // without this list the next creation would take the same number and two
  // areas would share one base.
  std::vector<int> bases;
  // Set by every creation; the toss run recompiles AREA.CFG when it is set.
  bool changed = false;
};

// Where a new area's mail comes from and goes to: the uplink that sent the
// packet and the node's own address it was sent to.
struct AreaOrigin {
  fido::Address uplink;
  fido::Address local;
};

// The index of the area tagged `tag` (config::AreaTable::Find), created when
// there is none: a new base number, the record with `origin`'s addresses,
// the log line and the AREA.CFG entry. Creating a tag that holds a control
// character (below 0x20 or 0x7F) is refused with RuntimeError 5; with the
// table full (count == slots) the creation is logged and 0 returned.
int FindArea(Tossing& t, std::string_view tag, config::AreaKind kind, const AreaOrigin& origin);

// Whether `tag` (trimmed and upper-cased, as the area table keeps tags)
// names an area of the system's own rather than an echo: PERSONAL, DUPES,
// a netmail area (NETMAIL_...) or a local one (LOCAL_..., never sent out).
// Echomail from a packet is never stored in one.
bool IsSpecialAreaTag(std::string_view tag);

}  // namespace quasp::toss
