// Binkley-style outbound end to end: bundles go into the flow file of the
// node they are for (a node, a point, another zone) instead of a file-attach
// netmail, never while another program holds the node's busy flag, and
// never at the cost of a line the mailer left in the flow file.
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/packet.h"
#include "gtest/gtest.h"
#include "scan/bundle.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

fido::PacketHeader Header(const std::string& to) {
  const fido::Address a = fido::ParseAddress(to);
  fido::PacketHeader h;
  h.orig_zone = h.orig_zone_q = 2;
  h.orig_net = 280;
  h.orig_node = 5555;
  h.dest_zone = h.dest_zone_q = a.zone;
  h.dest_net = a.net;
  h.dest_node = a.node;
  h.dest_point = a.point;
  return h;
}

std::string Packet(const std::string& to, const std::string& body) {
  return fido::PacketWriter(Header(to))
      .AddEcho("FIDO.TEST", "All", "Sysop", "Subject", body)
      .Bytes();
}

class BsoOutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node_.MakeDir(d);
    }
    node_.Write("system/AREA.CFG",
                CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
    node_.WriteStandardConfig("PACK zip -j -q %S\r\nOUTBOUNDSTYLE BSO\r\n");
  }
  // Today (21 Dec 2026) is a Monday.
  std::string BundlePath(const std::string& to, int digit) const {
    return node_.Path("outbound") + "/" + scan::BundleBaseName(Header(to)) + ".MO" +
           std::to_string(digit);
  }
  void AddPacket(const std::string& name, const std::string& to, long mtime) {
    node_.Write(name, Packet(to, "to " + to + "\r"));
    node_.Touch(name, mtime);
  }
  ScratchNode node_;
};

TEST_F(BsoOutboundTest, EachNewBundleGoesIntoItsNodesFlowFileOnce) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  AddPacket("21000001.PKT", "2:280/5", 1000);
  AddPacket("21000002.PKT", "2:280/5555.1", 2000);
  AddPacket("21000003.PKT", "1:123/4567", 3000);
  AddPacket("21000004.PKT", "2:280/5", 4000);  // into the uplink's bundle

  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(node_.Read("outbound/01180005.flo"), "#" + BundlePath("2:280/5", 0) + "\n");
  EXPECT_EQ(node_.Read("outbound/011815b3.pnt/00000001.flo"),
            "#" + BundlePath("2:280/5555.1", 0) + "\n");
  EXPECT_EQ(node_.Read("outbound.001/007b11d7.flo"), "#" + BundlePath("1:123/4567", 0) + "\n");
  EXPECT_EQ(
      UnzipMembers(node_, "outbound/" + scan::BundleBaseName(Header("2:280/5")) + ".MO0").size(),
      2u);
  EXPECT_TRUE(ListDir(node_, "netmail").empty()) << "no file-attach announcement";
  for (const std::string& name : ListDir(node_, ".")) {
    EXPECT_EQ(name.find(".PKT"), std::string::npos) << name << " should have been packed";
  }
  for (const std::string dir : {"outbound", "outbound/011815b3.pnt", "outbound.001"}) {
    for (const std::string& name : ListDir(node_, dir)) {
      EXPECT_EQ(name.find(".bsy"), std::string::npos) << dir << "/" << name << " left behind";
    }
  }

  // The mailer sent the uplink's bundle (truncated it, dropped the line):
  // the next packet starts digit 1, announced in a line of its own; one
  // for the bundle that still waits adds nothing to its flow file.
  node_.Write("outbound/" + scan::BundleBaseName(Header("2:280/5")) + ".MO0", "");
  node_.Write("outbound/01180005.flo", "");
  AddPacket("21000005.PKT", "2:280/5", 5000);
  AddPacket("21000006.PKT", "1:123/4567", 6000);
  run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(node_.Read("outbound/01180005.flo"), "#" + BundlePath("2:280/5", 1) + "\n");
  EXPECT_EQ(node_.Read("outbound.001/007b11d7.flo"), "#" + BundlePath("1:123/4567", 0) + "\n");
}

TEST_F(BsoOutboundTest, ABusyNodesPacketsWaitForTheNextRun) {
  QUASP_REQUIRE_TOOL("zip");
  node_.Write("outbound/01180005.bsy", " 4242\n");  // the mailer is in a session
  AddPacket("21000001.PKT", "2:280/5", 1000);
  AddPacket("21000002.PKT", "1:123/4567", 2000);
  AddPacket("21000003.PKT", "2:280/5", 3000);

  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string flag = node_.Path("outbound") + "/01180005.bsy";
  EXPECT_TRUE(
      Logged(node_, "Node 2:280/5 busy (" + flag + "); 21000001.PKT left for the next run"));
  EXPECT_TRUE(
      Logged(node_, "Node 2:280/5 busy (" + flag + "); 21000003.PKT left for the next run"));
  EXPECT_TRUE(node_.Exists("21000001.PKT"));
  EXPECT_TRUE(node_.Exists("21000003.PKT"));
  EXPECT_FALSE(node_.Exists("outbound/01180005.flo"));
  EXPECT_EQ(node_.Read("outbound/01180005.bsy"), " 4242\n") << "another program's flag stays";
  EXPECT_FALSE(node_.Exists("21000002.PKT")) << "the other node's mail went";

  // The session is over; a flow file it rewrote meanwhile keeps its lines.
  node_.Write("outbound/01180005.flo", "~#/srv/old.we0\r\n^/srv/files/list.txt");
  std::remove(flag.c_str());
  run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(node_.Exists("21000001.PKT"));
  EXPECT_FALSE(node_.Exists("21000003.PKT"));
  EXPECT_EQ(node_.Read("outbound/01180005.flo"),
            "~#/srv/old.we0\r\n^/srv/files/list.txt\n#" + BundlePath("2:280/5", 0) + "\n");
  EXPECT_EQ(
      UnzipMembers(node_, "outbound/" + scan::BundleBaseName(Header("2:280/5")) + ".MO0").size(),
      2u);
  EXPECT_FALSE(node_.Exists("outbound/01180005.bsy"));
}

TEST_F(BsoOutboundTest, AnOutboundItCannotWriteEndsTheRunAsAFailureAndKeepsThePacket) {
  QUASP_REQUIRE_TOOL("zip");
  node_.Write("outbound.001", "not a directory");
  AddPacket("21000001.PKT", "1:123/4567", 1000);
  const RunResult run = node_.Run({});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Logged(node_, "Runtime error #76, source code line 6701")) << run.output;
  EXPECT_TRUE(node_.Exists("21000001.PKT"));
}

// What binkd leaves in INBOUND: packets and bundles in lower case, and the
// files of a transfer still going on (a header and the data so far), which
// the toss leaves alone whatever they hold.
TEST(BinkdInbound, LowerCaseMailIsTossedAndPartialFilesAreLeftAlone) {
  ScratchNode node;
  MakeTossNode(node);
  node.Write("inbound/5f3c2a10.pkt",
             UplinkPacket().AddEcho("ECHO.ONE", "All", "Kees", "Hi", "From the uplink\r").Bytes());
  const std::string partial =
      UplinkPacket().AddEcho("ECHO.TWO", "All", "Kees", "Hi", "Half").Unterminated();
  node.Write("inbound/0a1f3c7e.dt", partial);
  node.Write("inbound/0a1f3c7e.hr", "0A1F3C7E.TU0 10240 1766700000 0\n");
  const RunResult run = node.Run({"toss"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(BaseTexts(node, 1).size(), 1u) << run.output;
  EXPECT_TRUE(BaseTexts(node, 2).empty());
  EXPECT_EQ(ListDir(node, "inbound"), (std::vector<std::string>{"0a1f3c7e.dt", "0a1f3c7e.hr"}));
  EXPECT_EQ(node.Read("inbound/0a1f3c7e.dt"), partial);
}

}  // namespace
}  // namespace quasp::test_support
