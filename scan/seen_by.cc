/*
 * Builds the SEEN-BY text by comparing each entry with the one added just before it, so the order
 * of the calls decides how an entry is written.
 */
#include "scan/seen_by.h"

namespace quasp::scan {

void SeenByLine::AddSeenByEntry(int16_t net, int16_t node) {
  if (net == last_net_) {
    if (node != last_node_) text_ += " " + std::to_string(node);
  } else {
    text_ += " " + std::to_string(net) + "/" + std::to_string(node);
  }
  last_net_ = net;
  last_node_ = node;
}

std::string SeenByText(int16_t uplink_net, int16_t uplink_node, int16_t local_net,
                       int16_t local_node) {
  SeenByLine line;
  line.AddSeenByEntry(uplink_net, uplink_node);
  line.AddSeenByEntry(local_net, local_node);
  return line.text();
}

}  // namespace quasp::scan
