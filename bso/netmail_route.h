// Where a netmail of the node goes in Binkley-style outbound: crash or hold
// straight to its destination, everything else to the route (ROUTE, else
// the uplink of the first area that has one; a point's boss when the node
// is a point), except netmail for a point of the node, which goes to it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bso/flow_names.h"
#include "config/area_table.h"
#include "config/outbound_style.h"
#include "fido/address.h"

namespace quasp::bso {

// The node normal netmail is sent through; nothing when none is known.
std::optional<fido::Address> ChooseRoute(const config::OutboundSettings& settings,
                                         const config::AreaTable& areas,
                                         const std::vector<fido::Address>& own);

struct NetmailTarget {
  fido::Address node;  // whose packet the message goes into
  Flavour flavour = Flavour::kNormal;
};

// The packet a message to `destination` with the stored attribute
// `attribute` goes into; nothing for normal mail when there is no route.
std::optional<NetmailTarget> TargetOf(const fido::Address& destination, uint16_t attribute,
                                      const std::optional<fido::Address>& route,
                                      const std::vector<fido::Address>& own);

}  // namespace quasp::bso
