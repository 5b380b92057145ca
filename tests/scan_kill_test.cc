// A scan killed while it writes a packet, then run again: every waiting
// message leaves exactly once, except the one in flight at the kill, which
// may leave twice; no packet that leaves is torn. The kill comes from the
// export's test hook QUASP_TEST_KILL_AT_EXPORT (with QUASP_TEST_KILL_TORN=1
// only half of that message reaches the packet), and for the sweep over
// every step of a scan from QUASP_TEST_KILL_AT_SCAN_POINT.
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

constexpr int kMessages = 6;

std::string Body(int n) { return "Message number " + std::to_string(n) + " of the scan\r"; }

TEST(ScanKill, RerunExportsEveryMessageOnceAndTheOneInFlightAtMostTwice) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  struct Case {
    int kill_at;
    bool torn;
  } cases[] = {{1, false}, {3, true}, {3, false}, {kMessages, true}, {kMessages, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("killed at message " + std::to_string(c.kill_at) + (c.torn ? ", torn" : ""));
    ScratchNode node;
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(d);
    }
    node.WriteStandardConfig("PACK zip -j -q %S\r\n");
    node.Write("system/AREA.CFG", CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5",
                                        "LOCALAKA 2:280/5555"}));
    std::vector<BaseMessage> messages(kMessages);
    for (int i = 0; i < kMessages; ++i) messages[i].text = Body(i + 1);
    WriteBase(node, 1, messages);
    MarkForExport(node, {1});

    std::map<std::string, std::string> env = {
        {"QUASP_TEST_KILL_AT_EXPORT", std::to_string(c.kill_at)},
        {"QUASP_TEST_KILL_TORN", c.torn ? "1" : "0"}};
    RunResult killed = node.Run({"scan"}, env);
    ASSERT_NE(killed.status, 0) << "the hook should have killed the run";
    // The rerun marks the export list again, as the BBS would not have
    // cleared it; a later time of day keeps the packet names apart.
    MarkForExport(node, {1});
    RunResult rerun = node.Run({"scan"}, {}, "2026-12-21 14:06:30");
    ASSERT_EQ(rerun.status, 0) << rerun.output;

    std::map<std::string, int> seen;
    for (const std::string& bundle : ListDir(node, "outbound")) {
      for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
        PacketRead read = ReadPacketBytes(packet.bytes);
        EXPECT_TRUE(read.well_formed) << packet.name << ": " << read.error;
        for (const PacketRead::Message& m : read.messages) {
          for (int n = 1; n <= kMessages; ++n) {
            if (m.text.find(Body(n)) != std::string::npos) ++seen[Body(n)];
          }
        }
      }
    }
    for (int n = 1; n <= kMessages; ++n) {
      const int expected_max = n == c.kill_at && !c.torn ? 2 : 1;
      EXPECT_GE(seen[Body(n)], 1) << "message " << n << " lost";
      EXPECT_LE(seen[Body(n)], expected_max) << "message " << n;
      EXPECT_EQ(StoredMsgAttr(node, 1, n), 0x40) << "message " << n << " not marked as sent";
    }
  }
}

// Two areas for two uplinks and a netmail, a scan killed at each of its kill
// points in turn (export, packet close-off, every step of the bundling), then
// a plain rerun: nothing lost, at most one message twice, no torn packet or
// netmail, every bundle announced exactly once, every header marked.
TEST(ScanKill, EveryKillPointOfAScanLosesAndTearsNothing) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  int points = 0;
  for (int at = 1; at < 80; ++at) {
    SCOPED_TRACE("killed at point " + std::to_string(at));
    ScratchNode node;
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(d);
    }
    node.WriteStandardConfig("PACK zip -j -q %S\r\n");
    node.Write("system/AREA.CFG",
               CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
                     "AREA OTHER.NET", "BASE 2", "UPLINK 2:281/1", "LOCALAKA 2:280/5555",
                     "AREA NETMAIL_OUT", "BASE 3", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
    std::vector<BaseMessage> one(2), two(2), net(1);
    for (int i = 0; i < 2; ++i) {
      one[i].text = Body(i + 1);
      two[i].text = Body(i + 3);
    }
    net[0].msg_attr = 0x42;
    net[0].to = "Far Sysop";
    net[0].text = Body(5);
    net[0].dest_zone = 1;
    net[0].dest_net = 1;
    net[0].dest_node = 1;
    WriteBase(node, 1, one);
    WriteBase(node, 2, two);
    WriteBase(node, 3, net);
    MarkForExport(node, {1, 2, 3});

    RunResult killed =
        node.Run({"scan"}, {{"QUASP_TEST_KILL_AT_SCAN_POINT", std::to_string(at)}});
    if (killed.status == 0) {
      points = at - 1;
      break;
    }
    MarkForExport(node, {1, 2, 3});
    RunResult rerun = node.Run({"scan"}, {}, "2026-12-21 14:06:30");
    ASSERT_EQ(rerun.status, 0) << rerun.output;

    std::map<int, int> seen;
    auto count = [&](const std::string& text) {
      for (int n = 1; n <= 5; ++n) seen[n] += text.find(Body(n)) != std::string::npos ? 1 : 0;
    };
    std::vector<std::string> bundles;
    for (const std::string& bundle : ListDir(node, "outbound")) {
      if (node.Read("outbound/" + bundle).empty()) continue;
      bundles.push_back(bundle);
      for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
        PacketRead read = ReadPacketBytes(packet.bytes);
        EXPECT_TRUE(read.well_formed) << packet.name << ": " << read.error;
        for (const PacketRead::Message& m : read.messages) count(m.text);
      }
    }
    EXPECT_EQ(bundles.size(), 2u);
    std::map<std::string, int> announced;
    for (const std::string& name : ListDir(node, "netmail")) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".MSG") continue;
      const std::string msg = node.Read("netmail/" + name);
      ASSERT_GE(msg.size(), 190u) << name;
      if (msg.substr(0, 8) == std::string("ARCmail\0", 8)) {
        const std::string subject = msg.substr(72, 72);
        ++announced[subject.substr(subject.find_last_of('/') + 1,
                                   subject.find('\0') - subject.find_last_of('/') - 1)];
      } else {
        EXPECT_EQ(msg.back(), '\0') << name << " is torn";
        count(msg);
      }
    }
    for (const std::string& bundle : bundles) {
      EXPECT_EQ(announced[bundle], 1) << bundle << " announced once";
    }
    int twice = 0;
    for (int n = 1; n <= 5; ++n) {
      EXPECT_GE(seen[n], 1) << "message " << n << " lost";
      EXPECT_LE(seen[n], 2) << "message " << n;
      twice += seen[n] == 2 ? 1 : 0;
    }
    EXPECT_LE(twice, 1) << "only the message in flight may leave twice";
    for (const std::string& name : ListDir(node, ".")) {
      EXPECT_EQ(name.find(".PKT"), std::string::npos) << name << " left behind";
      EXPECT_NE(name, "PACKING.QSP");
    }
    EXPECT_EQ(StoredMsgAttr(node, 1, 1), 0x40);
    EXPECT_EQ(StoredMsgAttr(node, 2, 2), 0x40);
    EXPECT_EQ(StoredMsgAttr(node, 3, 1), 0x40);
  }
  EXPECT_GE(points, 25) << "the sweep should have passed every kill point of the scan";
}

}  // namespace
}  // namespace quasp::test_support
