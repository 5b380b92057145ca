/*
 * Checks the compression of SEEN-BY entries, first through SeenByText for one pair of addresses,
 * then on a SeenByLine fed entry by entry.
 */
#include "scan/seen_by.h"

#include <gtest/gtest.h>

namespace quasp::scan {
namespace {

TEST(SeenByTest, UplinkFirstThenLocalCompressedByNet) {
  struct Case {
    const char* label;
    int16_t uplink_net, uplink_node, local_net, local_node;
    const char* expected;
  } cases[] = {
      {"same net", 280, 5, 280, 5555, "SEEN-BY: 280/5 5555"},
      {"different nets", 280, 5, 281, 12, "SEEN-BY: 280/5 281/12"},
      {"identical addresses", 280, 5, 280, 5, "SEEN-BY: 280/5"},
      {"unsorted: local below uplink", 280, 900, 280, 7, "SEEN-BY: 280/900 7"},
      {"empty uplink reads as the starting state", 0, 0, 280, 5555, "SEEN-BY: 280/5555"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeenByText(c.uplink_net, c.uplink_node, c.local_net, c.local_node), c.expected)
        << c.label;
  }
}

// Only the entry just before counts: the repeated 280/6 adds nothing, 281/6 is written in full
// although the node is the same, and the last 280/6 is written again because 281 came between.
TEST(SeenByTest, RepeatedNetKeepsCompressingAcrossEntries) {
  SeenByLine line;
  line.AddSeenByEntry(280, 5);
  line.AddSeenByEntry(280, 6);
  line.AddSeenByEntry(280, 6);
  line.AddSeenByEntry(281, 6);
  line.AddSeenByEntry(280, 6);
  EXPECT_EQ(line.text(), "SEEN-BY: 280/5 6 281/6 280/6");
}

}  // namespace
}  // namespace quasp::scan
