// What one TOSS works with: the node, and what the toss keeps for itself
// from packet to packet (the text buffer, the totals, the open group, the
// areas it created).
#pragma once

#include "node/node.h"
#include "toss/find_area.h"
#include "toss/group_commit.h"
#include "toss/text_buffer.h"
#include "toss/toss_packet.h"

namespace quasp::toss {

struct Tossing {
  explicit Tossing(node::Node& n) : node(n) {}
  Tossing(const Tossing&) = delete;
  Tossing& operator=(const Tossing&) = delete;

  node::Node& node;
  TextBuffer text;       // allocated from MAXMSGSIZE when the toss starts
  TossTotals totals;
  Group group;
  CreatedAreas created;
};

}  // namespace quasp::toss
