// Bundling end to end: packets waiting in the working directory packed by
// the real zip at start-up, the announcements for new bundles, the choice of
// digit, the clean-up of empty bundles, and an archiver that fails.
#include <string>
#include <vector>

#include "fido/packet.h"
#include "gtest/gtest.h"
#include "platform/coding.h"
#include "platform/dos_path.h"
#include "scan/bundle.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

// Only the origin node varies; the destination is fixed at 2:280/5. Two origins, 5555 and 5556,
// therefore give two address pairs, and a bundle belongs to one pair.
fido::PacketHeader Header(int16_t orig_node) {
  fido::PacketHeader h;
  h.orig_zone = h.orig_zone_q = 2;
  h.orig_net = 280;
  h.orig_node = orig_node;
  h.dest_zone = h.dest_zone_q = 2;
  h.dest_net = 280;
  h.dest_node = 5;
  return h;
}

// The tests call this again with the same arguments to get the bytes they expect back, so equal
// arguments have to give equal packets.
std::string Packet(int16_t orig_node, const std::string& body) {
  return fido::PacketWriter(Header(orig_node))
      .AddEcho("FIDO.TEST", "All", "Sysop", "Subject", body)
      .Bytes();
}

// Counts log lines equal to the whole text, not lines that contain it, so a test can tell one
// report from a repeated one.
int CountLogged(const ScratchNode& node, const std::string& text) {
  int n = 0;
  for (const std::string& line : node.LogTexts()) n += line == text ? 1 : 0;
  return n;
}

class BundleTest : public ::testing::Test {
 protected:
  // PACK differs from test to test, so each test writes the standard configuration itself before
  // its first run.
  void SetUp() override {
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node_.MakeDir(d);
    }
    node_.Write("system/AREA.CFG",
                CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  }
  // Today (21 Dec 2026) is a Monday.
  std::string Bundle(int16_t orig_node, int digit) {
    // The base name comes from the program's own function, so these tests check which bundle is
    // chosen, not how its name is computed.
    return scan::BundleBaseName(Header(orig_node)) + ".MO" + std::to_string(digit);
  }
  ScratchNode node_;
};

TEST_F(BundleTest, PacketsForOnePairShareABundleAndOneAnnouncement) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  node_.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node_.Write("21000001.PKT", Packet(5555, "first\r"));
  node_.Write("21000002.PKT", Packet(5555, "second\r"));
  node_.Write("21000003.PKT", Packet(5556, "other origin\r"));
  // Distinct, rising times keep the order from depending on how fast the files were written; the
  // checks below expect 21000001.PKT as the first member.
  node_.Touch("21000001.PKT", 1000);
  node_.Touch("21000002.PKT", 2000);
  node_.Touch("21000003.PKT", 3000);
  // An emptied bundle of today: the pair's next packet starts digit 1.
  node_.Write("outbound/" + Bundle(5556, 0), "");
  // Empty bundles of other days go; today's empty one and full ones stay.
  node_.Write("outbound/0000AAAA.TU3", "");
  node_.Write("outbound/0000BBBB.SU0", "");
  node_.Write("outbound/0000CCCC.MO4", "");
  // Same weekday extension as the TU3 file above, but this one has content, which is what keeps
  // it.
  node_.Write("outbound/0000DDDD.TU0", "still to send");

  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ListDir(node_, "outbound"),
            (std::vector<std::string>{"0000CCCC.MO4", "0000DDDD.TU0", Bundle(5555, 0),
                                      Bundle(5556, 0), Bundle(5556, 1)}));
  std::vector<Member> members = UnzipMembers(node_, "outbound/" + Bundle(5555, 0));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "21000001.PKT");
  EXPECT_EQ(members[0].bytes, Packet(5555, "first\r"));
  EXPECT_EQ(members[1].bytes, Packet(5555, "second\r"));
  // The pair's only packet is in digit 1, and its emptied digit 0 is still listed above.
  EXPECT_EQ(UnzipMembers(node_, "outbound/" + Bundle(5556, 1)).size(), 1u);

  // One announcement for each new bundle, none for the one that grew.
  // A Linux-form NETMAIL gets lower-case names, the first one 2.msg.
  ASSERT_EQ(ListDir(node_, "netmail"), (std::vector<std::string>{"2.msg", "3.msg"}));
  const std::string msg = node_.Read("netmail/2.msg");
  // The fixed header takes 190 bytes; without this check the reads at offsets 72 and 186 could run
  // past a short file.
  ASSERT_GE(msg.size(), 190u);
  // The explicit length keeps the NUL in the expected string; built from the literal alone it
  // would end before it.
  EXPECT_EQ(msg.substr(0, 8), std::string("ARCmail\0", 8));
  const std::string subject = node_.Path("outbound") + "/" + Bundle(5555, 0);
  // The subject starts after two 36-byte name fields. Comparing one byte more takes in the closing
  // NUL, so a longer path with the same beginning fails.
  EXPECT_EQ(msg.substr(72, subject.size() + 1), subject + '\0')
      << "a Linux-form OUTBOUND is announced as the host path";
  // The attribute word: 0x0100 local + 0x0080 kill/sent + 0x0010 file attached + 0x0001 private =
  // 0x0191.
  EXPECT_EQ(platform::DecodeFixed16(&msg[186]), 0x0191);
  EXPECT_EQ(msg.back(), '\r') << "no closing NUL";
  EXPECT_NE(run.output.find("Packing"), std::string::npos);
  for (const std::string& name : ListDir(node_, ".")) {
    EXPECT_EQ(name.find(".PKT"), std::string::npos) << name << " should have been packed";
  }
}

TEST_F(BundleTest, AFailingArchiverLeavesThePackets) {
  // The command false does nothing and exits with a non-zero status, which stands in for a broken
  // archiver.
  node_.WriteStandardConfig("PACK false %S\r\n");
  node_.Write("21000001.PKT", Packet(5555, "first\r"));
  node_.Write("21000002.PKT", Packet(5555, "second\r"));
  RunResult run = node_.Run({});
  EXPECT_EQ(run.status, 2) << "packets left for the sysop: " << run.output;
  // Two packets wait, so a count of 1 shows that the second was not tried.
  EXPECT_EQ(CountLogged(node_, "? Error during archiving."), 1) << "packing stops at the first";
  EXPECT_EQ(node_.Read("21000001.PKT"), Packet(5555, "first\r"));
  EXPECT_TRUE(node_.Exists("21000002.PKT"));
  EXPECT_TRUE(ListDir(node_, "netmail").empty());
  EXPECT_FALSE(node_.Exists("SWAP.QSP")) << "the tables were swapped back in";
}

TEST_F(BundleTest, APackSettingWithoutTheMarkIsReportedOnceAndPacksNothing) {
  // The command from the passing tests without %S, so the missing mark is the only difference.
  node_.WriteStandardConfig("PACK zip -j -q\r\n");
  node_.Write("21000001.PKT", Packet(5555, "first\r"));
  MarkForExport(node_, {});
  RunResult run = node_.Run({"scan"});  // the start-up call and the scan's
  EXPECT_EQ(run.status, 2) << "packets left for the sysop: " << run.output;
  EXPECT_EQ(CountLogged(node_, "? PACK command has no %S; outbound packets left in place."), 1);
  EXPECT_EQ(node_.Read("21000001.PKT"), Packet(5555, "first\r"));
  EXPECT_TRUE(ListDir(node_, "outbound").empty());
}

TEST_F(BundleTest, APacketTornByAKillIsCutBackBeforeItLeaves) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  node_.WriteStandardConfig("PACK zip -j -q %S\r\n");
  fido::PacketWriter writer(Header(5555));
  writer.AddEcho("FIDO.TEST", "All", "Sysop", "One", "whole\r");
  // Taken before the second message is added and without the packet's closing NULs, this is the
  // exact prefix that must survive the cut.
  const std::string whole = writer.Unterminated();
  writer.AddEcho("FIDO.TEST", "All", "Sysop", "Two", "torn in the middle\r");
  // The 40 extra bytes go past the second message's 34 bytes of numbers and date and end within
  // its names, so that message cannot be saved.
  node_.Write("21000001.PKT", writer.Unterminated().substr(0, whole.size() + 40));
  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<Member> members = UnzipMembers(node_, "outbound/" + Bundle(5555, 0));
  ASSERT_EQ(members.size(), 1u);
  // The torn 40 bytes are gone and the two NULs that end a packet follow the first message
  // directly.
  EXPECT_EQ(members[0].bytes, whole + std::string(2, '\0'));
  PacketRead read = ReadPacketBytes(members[0].bytes);
  EXPECT_TRUE(read.well_formed) << read.error;
  EXPECT_EQ(CountLogged(node_, "Packet 21000001.PKT cut back to its last whole message, 1 msg(s)"),
            1);
}

}  // namespace
}  // namespace quasp::test_support
