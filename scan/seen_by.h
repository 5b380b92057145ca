// The SEEN-BY line of an exported echomail message, built entry by entry with
// the two-dimensional compression: an entry in the net of the entry before it
// is written as its node number alone, and a repeat of that entry not at all.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::scan {

class SeenByLine {
 public:
  // Appends " net/node", " node" when the net is the last entry's, or
  // nothing when both are the last entry's. The state starts at 0/0.
  void AddSeenByEntry(int16_t net, int16_t node);
  // "SEEN-BY:" and the entries, without the CR.
  const std::string& text() const { return text_; }

 private:
  std::string text_ = "SEEN-BY:";
  int16_t last_net_ = 0;
  int16_t last_node_ = 0;
};

// The line of a message sent from `local` to `uplink`: the uplink first, the
// local node second, unsorted.
std::string SeenByText(int16_t uplink_net, int16_t uplink_node, int16_t local_net,
                       int16_t local_node);

}  // namespace quasp::scan
