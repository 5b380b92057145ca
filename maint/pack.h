// The PACK command: every base trimmed to its area's messages to keep and
// rid of its deleted messages, through the base rewrite.
#pragma once

namespace quasp::node {
class Node;
}

namespace quasp::maint {

// PACK: invalidates the BBS's index files, rewrites the bases in pack mode,
// logs the totals and saves the needs-linking list.
int PackAllBases(node::Node& node);

}  // namespace quasp::maint
