// The AREAFILE command: the GoldED area file written afresh from the area
// table.
#pragma once

namespace quasp::node {
class Node;
}

namespace quasp::maint {

int AreaFileCommand(node::Node& node);

}  // namespace quasp::maint
