/*
 * Hands the node's settings and area table to the GoldED writer, then returns the node's completed
 * status.
 */
#include "maint/area_file.h"

#include "config/golded_area.h"
#include "node/node.h"

namespace quasp::maint {

int AreaFileCommand(node::Node& node) {
  config::WriteGoldedAreaFile(node.settings, node.areas);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
