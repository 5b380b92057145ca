// Counts in the toss's log lines are shown whole: an area that took more than
// 9,999 messages in one run is logged with its count, not its last four
// digits, and a short count keeps its four columns.
#include <gtest/gtest.h>

#include <string>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

TEST(TossCounts, LargeAreaCountIsLoggedWhole) {
  ScratchNode node;
  MakeTossNode(node);
  fido::PacketWriter writer = UplinkPacket();
  for (int i = 1; i <= 33000; ++i) {
    writer.AddEcho("ECHO.ONE", "All", "Kees", "M" + std::to_string(i), "Body\r");
  }
  for (int i = 1; i <= 3; ++i) {
    writer.AddEcho("ECHO.TWO", "All", "Kees", "M" + std::to_string(i), "Body\r");
  }
  node.Write("temp/00000001.PKT", writer.Bytes());

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "Tossed 33000 msg(s), area ECHO.ONE"));
  EXPECT_TRUE(Logged(node, "Tossed    3 msg(s), area ECHO.TWO"));
  EXPECT_TRUE(Logged(node, "33003 echomail msg(s) total tossed."));
}

}  // namespace
}  // namespace quasp::test_support
