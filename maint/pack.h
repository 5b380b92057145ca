// The PACK command: every base trimmed to its area's messages to keep and
// rid of its deleted messages, through the base rewrite.
#pragma once

#include <cstdint>

namespace quasp::node {
class Node;
}

namespace quasp::maint {

struct PackStart {
  int32_t first = 0;           // first message kept; 0 = leave the base alone
  bool deleted_found = false;  // the scan for deleted messages met one
};

// Where pack mode starts in the current base. With `first` 0 the headers are
// read until the first deleted message (first becomes 1); a limit below the
// count then overrides everything: first = count - keep + 1.
PackStart SelectPackStart(int32_t first, int32_t count, int16_t msgs_to_keep);

// PACK: empties MSGFAST.BBS and deletes MSGCOUNT.BBS, rewrites the bases in
// pack mode, logs the totals and saves the needs-linking list.
int PackAllBases(node::Node& node);

}  // namespace quasp::maint
