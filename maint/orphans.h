// The ORPHAN command: base files in AREA1 to AREA10 that belong to no area
// of the table, each offered for deletion with its size.
#pragma once

namespace quasp::node {
class Node;
}

namespace quasp::maint {

// Asks about every orphaned MSG*.BBS file (Y or N from the keyboard, other
// keys ignored, the end of a piped input answering N) and deletes the ones
// agreed to once every directory has been listed.
int FindOrphans(node::Node& node);

}  // namespace quasp::maint
