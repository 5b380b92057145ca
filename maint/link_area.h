// LINK and LINKALL: the reply fields of each area's messages chained by
// subject, every message to the latest earlier one with the same subject
// (upper-cased, one leading "RE: " removed; its 16-bit hash finds the
// candidates, and only an equal subject is linked).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "msgbase/base_store.h"

namespace quasp::node {
class Node;
}

namespace quasp::maint {

// Larger areas are not linked (the message numbers of the chain are 16-bit).
inline constexpr int32_t kMostMessagesLinked = 8192;

// The subject as threads compare it: upper case, one "RE: " removed.
std::string NormalisedSubject(std::string_view subject);

// Links the base of the first area tagged `tag` and clears the area's
// needs-linking flag; adds its message count to `total`.
void LinkArea(msgbase::BaseStore& bases, config::AreaTable& table, std::string_view tag,
              int32_t& total);

// LINK: the areas flagged as needing it, in table order.
int LinkMarkedAreas(node::Node& node);
// LINKALL: every area, with the messages of all bases totalled in the log.
int LinkAllAreas(node::Node& node);

}  // namespace quasp::maint
