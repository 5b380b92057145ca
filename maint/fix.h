// The FIX command: every header of every base checked, and every base
// rebuilt from its sound messages.
#pragma once

namespace quasp::node {
class Node;
}

namespace quasp::maint {

// Rewrites the base of every area in repair mode, logs the totals and saves
// the needs-linking list, so the next LINK links every rewritten area.
int FixAllBases(node::Node& node);

}  // namespace quasp::maint
