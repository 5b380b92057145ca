// Netmail out through packets in Binkley-style outbound: each netmail that
// waits in NETMAIL (exported by SCAN, written by GoldED+) goes into the
// packet of the node it is sent to, normal ones through the route, crash
// and hold ones straight to their destination, and is then deleted or
// marked Sent; a busy node keeps its netmail for the next run.
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

struct Netmail {
  std::string to_address;  // zone:net/node[.point]
  uint16_t attribute;
  std::string text;
};

// A *.MSG as GoldED+ writes it: INTL always, TOPT for a point, a MSGID.
std::string MsgBytes(const Netmail& m) {
  const fido::Address to = fido::ParseAddress(m.to_address);
  fido::StoredMessageHeader h;
  h.from_name = "Sysop A";
  h.to_name = "Sysop B";
  h.subject = "About " + m.to_address;
  h.date = "21 Dec 26  13:00:00";
  h.dest_net = to.net;
  h.dest_node = to.node;
  h.orig_net = 280;
  h.orig_node = 5555;
  h.attribute = m.attribute;
  char header[fido::kStoredHeaderSize];
  fido::EncodeStoredHeader(h, header);
  std::string text = "\x01INTL " + std::to_string(to.zone) + ":" + std::to_string(to.net) + "/" +
                     std::to_string(to.node) + " 2:280/5555\r";
  if (to.point != 0) text += "\x01TOPT " + std::to_string(to.point) + "\r";
  text += "\x01MSGID: 2:280/5555 6a1b2c3d\r" + m.text;
  return std::string(header, sizeof header) + text + '\0';
}

// Its text as a packet carries it: without the stored header and the NUL.
std::string TextOf(const Netmail& m) {
  const std::string bytes = MsgBytes(m);
  return bytes.substr(fido::kStoredHeaderSize, bytes.size() - fido::kStoredHeaderSize - 1);
}

constexpr uint16_t kLocal = fido::kMsgLocal, kKill = fido::kMsgKillSent,
                   kPrivate = fido::kMsgPrivate;

class BsoNetmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node_.MakeDir(d);
    }
    node_.Write("system/AREA.CFG",
                CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
    node_.WriteStandardConfig("PACK zip -j -q %S\r\nOUTBOUNDSTYLE BSO\r\n");
  }
  void AddMsg(int number, const Netmail& m) {
    node_.Write("netmail/" + std::to_string(number) + ".msg", MsgBytes(m));
  }
  uint16_t AttributeOf(int number) const {
    return platform::DecodeFixed16(node_.Read("netmail/" + std::to_string(number) + ".msg").data() +
                                   fido::stored_header::kAttribute);
  }
  // The texts of the packet `relative`, which must be whole and addressed
  // from 2:280/5555 to `to`.
  std::vector<std::string> PacketTexts(const std::string& relative, const std::string& to) const {
    const std::string bytes = node_.Read(relative);
    EXPECT_GE(bytes.size(), fido::kPacketHeaderSize) << relative;
    if (bytes.size() < fido::kPacketHeaderSize) return {};
    const fido::PacketHeader h =
        fido::DecodePacketHeader(std::span<const char, fido::kPacketHeaderSize>(bytes.data(), 58));
    EXPECT_EQ(std::to_string(h.orig_zone) + ":" + std::to_string(h.orig_net) + "/" +
                  std::to_string(h.orig_node) + "." + std::to_string(h.orig_point),
              "2:280/5555.0")
        << relative;
    EXPECT_EQ(std::to_string(h.dest_zone) + ":" + std::to_string(h.dest_net) + "/" +
                  std::to_string(h.dest_node) + "." + std::to_string(h.dest_point),
              to)
        << relative;
    const PacketRead read = ReadPacketBytes(bytes);
    EXPECT_TRUE(read.well_formed) << relative << ": " << read.error;
    std::vector<std::string> texts;
    for (const PacketRead::Message& m : read.messages) texts.push_back(m.text);
    return texts;
  }
  ScratchNode node_;
};

TEST_F(BsoNetmailTest, EachWaitingNetmailGoesIntoThePacketOfItsWayOut) {
  AddMsg(2, {"2:280/7", kLocal | kPrivate, "normal, kept\r"});
  AddMsg(3, {"1:123/4567", kLocal | kKill, "normal, other zone, killed\r"});
  AddMsg(4, {"2:280/8", kLocal | fido::kMsgCrash | kKill, "crash\r"});
  AddMsg(5, {"1:123/4567", kLocal | fido::kMsgHold, "hold\r"});
  AddMsg(6, {"2:280/5555.1", kLocal | kKill, "to our point\r"});
  // Not ours to send: received, sent already, a file attach.
  AddMsg(7, {"2:280/5555", kPrivate, "received\r"});
  AddMsg(8, {"2:280/7", kLocal | fido::kMsgSent, "sent already\r"});
  AddMsg(9, {"2:280/7", kLocal | fido::kMsgFileAttached, "attach\r"});
  for (int n = 2; n <= 9; ++n) node_.Touch("netmail/" + std::to_string(n) + ".msg", 1000 + n);
  const std::string kept = node_.Read("netmail/2.msg");

  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(PacketTexts("outbound/01180005.out", "2:280/5.0"),
            (std::vector<std::string>{TextOf({"2:280/7", 0, "normal, kept\r"}),
                                      TextOf({"1:123/4567", 0, "normal, other zone, killed\r"})}));
  EXPECT_EQ(PacketTexts("outbound/01180008.cut", "2:280/8.0").size(), 1u);
  EXPECT_EQ(PacketTexts("outbound.001/007b11d7.hut", "1:123/4567.0").size(), 1u);
  EXPECT_EQ(PacketTexts("outbound/011815b3.pnt/00000001.out", "2:280/5555.1").size(), 1u);

  // The packed header: numbers, date and the attributes that travel.
  const PacketRead read = ReadPacketBytes(node_.Read("outbound/01180005.out"));
  ASSERT_EQ(read.messages.size(), 2u);
  const std::string& header = read.messages[0].header;
  EXPECT_EQ(platform::DecodeFixed16(header.data() + 0), 2);
  EXPECT_EQ(platform::DecodeFixed16(header.data() + 2), 5555);  // orig node
  EXPECT_EQ(platform::DecodeFixed16(header.data() + 4), 7);     // dest node
  EXPECT_EQ(platform::DecodeFixed16(header.data() + 10), kPrivate);
  EXPECT_EQ(header.substr(14, 20), std::string("21 Dec 26  13:00:00\0", 20));
  EXPECT_EQ(read.messages[0].to, "Sysop B");
  EXPECT_EQ(read.messages[0].subject, "About 2:280/7");

  // Kill/Sent ones are gone, the rest marked Sent; the others untouched.
  EXPECT_EQ(ListDir(node_, "netmail"),
            (std::vector<std::string>{"2.msg", "5.msg", "7.msg", "8.msg", "9.msg"}));
  EXPECT_EQ(AttributeOf(2), kLocal | kPrivate | fido::kMsgSent);
  EXPECT_EQ(node_.Read("netmail/2.msg").substr(190), kept.substr(190));
  EXPECT_EQ(AttributeOf(5), kLocal | fido::kMsgHold | fido::kMsgSent);
  EXPECT_EQ(AttributeOf(7), kPrivate);
  EXPECT_EQ(AttributeOf(9), kLocal | fido::kMsgFileAttached);
  EXPECT_FALSE(node_.Exists("NETPACK.QSP"));
  EXPECT_FALSE(node_.Exists("outbound/01180005.bsy"));
  EXPECT_FALSE(node_.Exists("outbound/01180005.out.qtmp"));

  // Packed once: a second run adds nothing; a new netmail joins the packet
  // the mailer has not sent yet, under its one header.
  run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(PacketTexts("outbound/01180005.out", "2:280/5.0").size(), 2u);
  AddMsg(10, {"2:280/9", kLocal | kKill, "later\r"});
  run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> texts = PacketTexts("outbound/01180005.out", "2:280/5.0");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], TextOf({"2:280/9", 0, "later\r"}));
}

TEST_F(BsoNetmailTest, ABusyRouteKeepsTheNetmailForTheNextRun) {
  AddMsg(2, {"2:280/7", kLocal | kKill, "waits\r"});
  node_.Write("outbound/01180005.bsy", " 4242\n");
  RunResult run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Logged(node_, "Node 2:280/5 busy (" + node_.Path("outbound") +
                                "/01180005.bsy); 1 netmail(s) left for the next run"));
  EXPECT_TRUE(node_.Exists("netmail/2.msg"));
  EXPECT_FALSE(node_.Exists("outbound/01180005.out"));

  std::remove(node_.Path("outbound/01180005.bsy").c_str());
  run = node_.Run({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(PacketTexts("outbound/01180005.out", "2:280/5.0").size(), 1u);
  EXPECT_FALSE(node_.Exists("netmail/2.msg"));
}

TEST_F(BsoNetmailTest, WithoutARouteNormalNetmailStaysAndIsReported) {
  node_.Write("system/AREA.CFG", CrLf({"AREA FIDO.TEST", "BASE 1", "LOCALAKA 2:280/5555"}));
  AddMsg(2, {"2:280/7", kLocal, "nowhere\r"});
  AddMsg(3, {"2:280/7", kLocal | fido::kMsgCrash, "direct\r"});
  const RunResult run = node_.Run({});
  EXPECT_EQ(run.status, 2) << "left for the sysop";
  EXPECT_TRUE(Logged(
      node_, "? No route for netmail 2.MSG to 2:280/7 (no ROUTE, no UPLINK); left in NETMAIL"));
  EXPECT_EQ(AttributeOf(2), kLocal);
  EXPECT_EQ(PacketTexts("outbound/01180007.cut", "2:280/7.0").size(), 1u);
}

}  // namespace
}  // namespace quasp::test_support
