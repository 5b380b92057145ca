// What one TOSS works with: the node, and what the toss keeps for itself
// from packet to packet (the text buffer, the totals, the open group, the
// areas it created).
#pragma once

#include "node/node.h"
#include "toss/find_area.h"
#include "toss/group_commit.h"
#include "toss/resume_point.h"
#include "toss/text_buffer.h"
#include "toss/toss_packet.h"

namespace quasp::toss {

struct Tossing {
  explicit Tossing(node::Node& n) : node(n) {}
  // The bases are ordered after RESUME.QSP while packets are tossed; once
  // the toss ends, however it ends, its marks are handed to the system and
  // the bases' later writes (the flush at the end of the run) need not wait
  // for a file that is gone.
  ~Tossing();
  Tossing(const Tossing&) = delete;
  Tossing& operator=(const Tossing&) = delete;

  node::Node& node;
  ResumeFile resume;  // RESUME.QSP, open for the packet being tossed
  TextBuffer text;    // allocated from MAXMSGSIZE when the toss starts
  TossTotals totals;
  Group group;
  CreatedAreas created;
};

}  // namespace quasp::toss
