// SCAN and SCANALL end to end: bases written as the BBS and GoldED+ write
// them, the real quasp in a scratch node, the real zip as the archiver, and
// the packets out of the bundles compared byte for byte.
#include <algorithm>
#include <string>
#include <vector>

#include "frame/program.h"
#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

// With -j, zip stores each packet without its directory, so the member names read back from a
// bundle compare as bare names such as 210F79A4.PKT.
const std::string kPack = "PACK zip -j -q %S\r\n";

// Low byte first, as packets and .msg files store their numbers: 5555 is 0x15B3 and gives the
// bytes B3 15.
std::string Le16(int v) {
  std::string s(2, '\0');
  platform::EncodeFixed16(s.data(), static_cast<uint16_t>(v));
  return s;
}

// The 58-byte header the scanner writes on 21 Dec 2026 at 14:05:09.
std::string PacketHeaderBytes(int zone, int orig_net, int orig_node, int dest_net, int dest_node) {
  // The month counts from 0, so 11 is December. The fields add up to 26 + 8 + 10 + 10 + 4 = 58
  // bytes, and a field added or dropped here shifts the rest of the expected packet.
  return Le16(orig_node) + Le16(dest_node) + Le16(2026) + Le16(11) + Le16(21) + Le16(14) + Le16(5) +
         Le16(9) + Le16(0) + Le16(2) + Le16(orig_net) + Le16(dest_net) + Le16(0) +
         std::string(8, '\0') + Le16(zone) + Le16(zone) + Le16(0) + Le16(0x0100) + Le16(0) +
         Le16(1) + Le16(zone) + Le16(zone) + Le16(0) + Le16(0) + std::string(4, '\0');
}

// One packed message: seven 16-bit fields (14 bytes), then the date, names, subject and text, each
// ended by a NUL. The NULs are added as characters or as a counted string, because a "\0" literal
// would append nothing.
std::string PackedBytes(int orig_net, int orig_node, int dest_net, int dest_node, int attribute,
                        const std::string& date, const std::string& to, const std::string& from,
                        const std::string& subject, const std::string& text) {
  return Le16(2) + Le16(orig_node) + Le16(dest_node) + Le16(orig_net) + Le16(dest_net) +
         Le16(attribute) + Le16(0) + date + std::string(1, '\0') + to + '\0' + from + '\0' +
         subject + '\0' + text + '\0';
}

// Takes the name from the program itself, so the expected packets and netmail follow it; the
// version and the number after it are fixed here.
const std::string kTid = "\x01TID: " + frame::ProgramName() + " v1.01:1903\r";

// Googletest builds a new fixture for each test, so every test starts with its own scratch node
// and no marks, bundles or netmail from another one.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node_.MakeDir(d);
    }
  }
  // FIDO.TEST (base 1) to 2:280/5 from 2:280/5555, OTHER.NET (base 2) to
  // 2:281/1 from the domain-less AKA 2:281/12 with its own origin and tear
  // ".", NETMAIL_OUT (base 3), and the excluded LOCAL_CHAT (base 4).
  void WriteNode(const std::string& extra = "", bool use_imsgid = true) {
    // The extra lines go last and must bring their own CR LF.
    node_.WriteStandardConfig(kPack + "ORIGIN Global origin line\r\nUSEIMSGID " +
                              (use_imsgid ? "Yes" : "No") + "\r\n" + extra);
    // The main address has a domain and the AKA has none, which gives both forms of MSGID in the
    // expected packets: 2:280/5555.0@fidonet and plain 2:281/12.0.
    node_.Write("golded.cfg",
                CrLf({"USERNAME Test Sysop", "ADDRESS 2:280/5555@fidonet", "AKA 2:281/12"}));
    // LOCAL_CHAT has the same uplink and AKA as FIDO.TEST, so its name is what has to keep it out
    // of the scan.
    node_.Write(
        "system/AREA.CFG",
        CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555", "AREA OTHER.NET",
              "BASE 2", "UPLINK 2:281/1", "LOCALAKA 2:281/12", "ORIGIN Other origin", "TEAR .",
              "AREA NETMAIL_OUT", "BASE 3", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
              "AREA LOCAL_CHAT", "BASE 4", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  }
  // Returns void because an ASSERT_ that fails returns from the function it stands in. Its callers
  // have nothing after the call, so that return ends the test too.
  void ExportAndCompare(bool use_imsgid);
  // Paths are relative to the node, as UnzipMembers takes them.
  std::vector<std::string> Bundles() {
    std::vector<std::string> out;
    for (const std::string& name : ListDir(node_, "outbound")) out.push_back("outbound/" + name);
    return out;
  }
  ScratchNode node_;
};

// The day before the run, so a packet that took the time of the scan for a message's date would
// not match. The seconds are even because a DOS time counts in steps of two.
const uint32_t kPosted = DosPacked(2026, 12, 20, 18, 30, 44);

// The packets out of the bundles, byte for byte, with USEIMSGID on or off.
void ScanTest::ExportAndCompare(bool use_imsgid) {
  WriteNode("", use_imsgid);
  // With USEIMSGID off the expected line becomes empty, so the two variants differ in nothing but
  // their IMSGID lines.
  auto imsgid = [use_imsgid](const std::string& line) { return use_imsgid ? line : ""; };
  BaseMessage goldedplus;  // as GoldED+ saves it: MsgAttr 0x60, the NUL counted
  // The literal is split before CHRS because a hex escape takes every hex digit that follows:
  // "\x01C" would be one character, not 0x01 and a C. FLAGS below is split for the same reason,
  // while MSGID or TZUTC need no split.
  goldedplus.text =
      "\x01MSGID: 2:280/5555 12345678\r\x01REPLY: 2:280/5 abcdef01\r\x01"
      "CHRS: CP437 2\r"
      "\x01TZUTC: 0100\rHello world\r\r--- GoldED+/LNX 1.1.5\r * Origin:  (2:280/5555.0)\r";
  goldedplus.post_date = kPosted;
  BaseMessage private_note;
  // 0x08 on top of the usual 0x60 makes the message private: the packet then has attribute 1 and a
  // FLAGS PVT line.
  private_note.msg_attr = 0x68;
  private_note.to = "Uplink Sysop";
  private_note.subject = "Private";
  private_note.text = "Private note\r";
  // The other messages count the closing NUL in their stored length and this one does not; neither
  // may lose a character or gain a NUL in the packet.
  private_note.length_counts_nul = false;
  private_note.post_date = kPosted;
  // Copied once the text and date are set, so apart from the deleted bit 0x01 it is a message that
  // would go out.
  BaseMessage deleted = goldedplus;
  deleted.msg_attr = 0x61;
  BaseMessage other;
  // The line feed must survive in echomail, the tear line is cut to "---" by the area's TEAR
  // setting, and the origin text is replaced by the area's own.
  other.text = "Other net\n\rstill one line\r--- BBS tear\r * Origin:  (2:281/12.0)\r";
  other.post_date = kPosted;
  WriteBase(node_, 1, {goldedplus, private_note, deleted});
  WriteBase(node_, 2, {other});
  WriteBase(node_, 4, {goldedplus});
  // Base 4 is marked with a pending message in it, so leaving it out has to be the scan's doing
  // and not the list's.
  MarkForExport(node_, {1, 2, 4});

  RunResult run = node_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;

  const std::string date = "20 Dec 26  18:30:44";
  // The old MSGID is replaced while REPLY, CHRS and TZUTC are kept. The new serial goes up by one
  // per message and runs on into the next area: a4 and a5 here, a6 in OTHER.NET. The private note
  // came without tear line and origin and gets neither. Two NUL bytes close the packet.
  const std::string fido_test =
      PacketHeaderBytes(2, 280, 5555, 280, 5) +
      PackedBytes(280, 5555, 280, 5, 0, date, "All", "Test Sysop", "Hello",
                  "AREA:FIDO.TEST\r\x01MSGID: 2:280/5555.0@fidonet 5d9570a4\r" +
                      imsgid("\x01IMSGID: <QspMr5d9570a4@fidonet#2:280/5555.0>\r") + kTid +
                      "\x01REPLY: 2:280/5 abcdef01\r\x01"
                      "CHRS: CP437 2\r\x01TZUTC: 0100\r"
                      "Hello world\r\r--- GoldED+/LNX 1.1.5\r"
                      " * Origin: Global origin line (2:280/5555.0)\r"
                      "SEEN-BY: 280/5 5555\r\x01PATH: 280/5555\r") +
      PackedBytes(280, 5555, 280, 5, 1, date, "Uplink Sysop", "Test Sysop", "Private",
                  "AREA:FIDO.TEST\r\x01MSGID: 2:280/5555.0@fidonet 5d9570a5\r" +
                      imsgid("\x01IMSGID: <QspMr5d9570a5@fidonet#2:280/5555.0>\r") +
                      "\x01"
                      "FLAGS PVT\r" +
                      kTid + "Private note\rSEEN-BY: 280/5 5555\r\x01PATH: 280/5555\r") +
      std::string(2, '\0');
  const std::string other_net =
      PacketHeaderBytes(2, 281, 12, 281, 1) +
      PackedBytes(281, 12, 281, 1, 0, date, "All", "Test Sysop", "Hello",
                  "AREA:OTHER.NET\r\x01MSGID: 2:281/12.0 5d9570a6\r" +
                      imsgid("\x01IMSGID: <QspMr5d9570a6@2:281/12.0>\r") + kTid +
                      "Other net\n\rstill one line\r---\r * Origin: Other origin (2:281/12.0)\r"
                      "SEEN-BY: 281/1 12\r\x01PATH: 281/12\r") +
      std::string(2, '\0');

  const std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 2u) << run.output;
  std::vector<Member> packets;
  for (const std::string& bundle : bundles) {
    EXPECT_EQ(bundle.substr(bundle.size() - 4), ".MO0") << "Monday, first digit";
    for (const Member& m : UnzipMembers(node_, bundle)) packets.push_back(m);
  }
  ASSERT_EQ(packets.size(), 2u);
  // Matched by name, so the test does not depend on the order in which the bundles are listed.
  for (const Member& p : packets) {
    if (p.name == "210F79A4.PKT") {
      EXPECT_EQ(p.bytes, fido_test);
    } else {
      EXPECT_EQ(p.name, "210F79A5.PKT") << "a new name for the second uplink";
      EXPECT_EQ(p.bytes, other_net);
    }
  }
  EXPECT_EQ(ListDir(node_, "netmail"), (std::vector<std::string>{"2.msg", "3.msg"}))
      << "one announcement per new bundle";
  const std::vector<std::string> working = ListDir(node_, ".");
  EXPECT_EQ(std::count_if(working.begin(), working.end(),
                          [](const std::string& n) { return n.find(".PKT") != std::string::npos; }),
            0)
      << "packed packets are deleted";

  // Sent: the pending bit cleared and NetAttr exactly Sent; the deleted one untouched.
  EXPECT_EQ(StoredMsgAttr(node_, 1, 1), 0x40);
  EXPECT_EQ(StoredNetAttr(node_, 1, 1), 0x02);
  // 0x68 without the pending bit 0x20 is 0x48: the private bit stays.
  EXPECT_EQ(StoredMsgAttr(node_, 1, 2), 0x48);
  EXPECT_EQ(StoredMsgAttr(node_, 1, 3), 0x61);
  EXPECT_EQ(StoredMsgAttr(node_, 4, 1), 0x60) << "LOCAL_ areas are never scanned";
  // The whole list is cleared, the flag of base 4 included, although that base was not scanned.
  EXPECT_EQ(node_.Read("msgbase/MSGEXPRT.BBS"), std::string(1000, '\0'));
  // 999 marks of two bytes, base n at offset 2 * (n - 1), so base 4 is at 6. Base 1 ends at 3
  // although two messages went out: the mark also passes the deleted one.
  const std::string marks = node_.Read("HIGHWATR.QSP");
  ASSERT_EQ(marks.size(), 1998u);
  EXPECT_EQ(platform::DecodeFixed16(&marks[0]), 3);
  EXPECT_EQ(platform::DecodeFixed16(&marks[2]), 1);
  EXPECT_EQ(platform::DecodeFixed16(&marks[6]), 0);
  // Six bytes of header, then records of 32 bytes indexed by the base number itself, unlike the
  // marks. The count is at offset 10 of a record: base 1 at 6 + 32 + 10 = 48, base 2 at 80.
  const std::string stats = node_.Read("AREASTAT.QSP");
  ASSERT_GE(stats.size(), 6u + 32 * 3);
  EXPECT_EQ(platform::DecodeFixed32(&stats[6 + 32 * 1 + 10]), 2u) << "scan count of base 1";
  EXPECT_EQ(platform::DecodeFixed32(&stats[6 + 32 * 2 + 10]), 1u) << "scan count of base 2";
  EXPECT_TRUE(Logged(node_, "Scanned    2 msg(s), area FIDO.TEST"));
  EXPECT_TRUE(Logged(node_, "Scanned    1 msg(s), area OTHER.NET"));
  EXPECT_TRUE(Logged(node_, "3 msg(s) total scanned."));
  EXPECT_TRUE(Logged(node_, "Scan complete."));
}

// The total of a run is not bound to 16 bits: two bases of 17,000 messages
// each give 34,000, past 32,767.
TEST_F(ScanTest, TotalOfMoreThan32767MessagesIsLoggedWhole) {
  QUASP_REQUIRE_TOOL("zip");
  WriteNode();
  std::vector<BaseMessage> many(17000);
  for (BaseMessage& m : many) m.text = "Short.\r";
  WriteBase(node_, 1, many);
  WriteBase(node_, 2, many);
  // No base is marked for export here, so SCANALL has to find the messages without the list.
  RunResult run = node_.Run({"scanall"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Logged(node_, "34000 msg(s) total scanned.")) << run.output;
}

TEST_F(ScanTest, ExportedPacketsMatchTheirFixturesByteForByte) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ExportAndCompare(true);
}

// The serials in the MSGID lines must be the same as with IMSGID on.
TEST_F(ScanTest, ExportedPacketsWithoutImsgidMatchTheirFixtures) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ExportAndCompare(false);
}

// Needs no zip: the netmail leaves as a .msg file and no bundle is made.
TEST_F(ScanTest, NetmailBecomesTheNextMsgFile) {
  WriteNode("PACK zip -j -q %S\r\n");
  BaseMessage net;
  net.msg_attr = 0x4a;  // pending netmail, private, local
  net.net_attr = 0x0c;  // crash, file attach
  net.to = "Far Sysop";
  net.subject = "Netmail";
  // Unlike in echomail, the line feed is dropped: "First\nline" becomes "Firstline".
  net.text = "\x01INTL 1:1/1 2:280/5555\rFirst\nline\rSecond\r";
  net.post_date = kPosted;
  net.dest_zone = 1;
  net.dest_net = 1;
  net.dest_node = 1;
  net.orig_net = 280;
  net.orig_node = 5555;
  WriteBase(node_, 3, {net});
  MarkForExport(node_, {3});

  RunResult run = node_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The fixed .msg header of 190 bytes: names padded to 36, the subject to 72, the date to 20,
  // then 26 bytes of numbers. The attribute 0x0193 is private 0x01, crash 0x02, file attach 0x10,
  // kill/sent 0x80 and local 0x100.
  std::string expected = "Test Sysop" + std::string(26, '\0') + "Far Sysop" +
                         std::string(27, '\0') + "Netmail" + std::string(65, '\0') +
                         "20 Dec 26  18:30:44" + std::string(1, '\0') + Le16(0) + Le16(1) +
                         Le16(5555) + Le16(0) + Le16(280) + Le16(1) + std::string(8, '\0') +
                         Le16(0) + Le16(0x0193) + Le16(0);
  expected += kTid + "\x01INTL 1:1/1 2:280/5555\rFirstline\rSecond\r" + std::string(1, '\0');
  EXPECT_EQ(node_.Read("netmail/2.msg"), expected);
  // For netmail the pending bit is 0x02, not the 0x20 of echomail: 0x4a becomes 0x48.
  EXPECT_EQ(StoredMsgAttr(node_, 3, 1), 0x48);
  EXPECT_EQ(StoredNetAttr(node_, 3, 1), 0x0e) << "Sent added to the bits it had";
  EXPECT_TRUE(Logged(node_, "Exporting netmail to Far Sysop at 1:1/1.0"));
  EXPECT_TRUE(Bundles().empty());
}

TEST_F(ScanTest, HighWaterMarksAndScanThenScanAll) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  WriteNode();
  BaseMessage m;
  m.text = "Body\r";
  m.post_date = kPosted;
  WriteBase(node_, 1, {m, m});  // two waiting messages
  WriteBase(node_, 2, {m, m, m});
  // Base 1 shrank below its mark of 10: scanned from 1. Base 2 starts at 3.
  std::string marks(1998, '\0');
  platform::EncodeFixed16(&marks[0], 10);
  platform::EncodeFixed16(&marks[2], 3);
  node_.Write("HIGHWATR.QSP", marks);
  MarkForExport(node_, {1, 2});

  // Both commands share one run. Messages 1 and 2 of base 2 are still pending after SCAN, so a
  // SCANALL that started from 1 would log 2 and not 0.
  RunResult run = node_.Run({"scanall", "scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Logged(node_, "3 msg(s) total scanned.")) << "SCAN: two of base 1, one of base 2";
  // SCANALL goes on from the marks SCAN left in memory: nothing is new there.
  EXPECT_TRUE(Logged(node_, "0 msg(s) total scanned."));
  EXPECT_TRUE(Logged(node_, "Scan/all complete."));
  int exported = 0;
  for (const std::string& bundle : Bundles()) {
    for (const Member& p : UnzipMembers(node_, bundle)) {
      PacketRead read = ReadPacketBytes(p.bytes);
      EXPECT_TRUE(read.well_formed) << p.name << ": " << read.error;
      exported += static_cast<int>(read.messages.size());
    }
  }
  EXPECT_EQ(exported, 3) << "every message once";
  EXPECT_EQ(StoredMsgAttr(node_, 2, 1), 0x60) << "below the mark, not walked";
  EXPECT_EQ(StoredMsgAttr(node_, 2, 3), 0x40);
}

// A NUL inside a name's length (a damaged header) would end the name early in
// the packet and shift every field after it.
TEST_F(ScanTest, ANulInsideANameStillGivesAWellFormedPacket) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  WriteNode();
  BaseMessage m;
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold just "Al".
  m.to = std::string("Al\0l", 4);
  m.text = "Body\r";
  WriteBase(node_, 1, {m});
  MarkForExport(node_, {1});
  RunResult run = node_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 1u) << run.output;
  const std::vector<Member> packets = UnzipMembers(node_, bundles[0]);
  ASSERT_EQ(packets.size(), 1u);
  PacketRead read = ReadPacketBytes(packets[0].bytes);
  ASSERT_TRUE(read.well_formed) << read.error;
  ASSERT_EQ(read.messages.size(), 1u);
  EXPECT_EQ(read.messages[0].to, "Al");
  // The sender comes right after the damaged name, so a shift would show here first.
  EXPECT_EQ(read.messages[0].from, "Test Sysop");
}

TEST_F(ScanTest, AReaderThatOnlyMarkedMailAsReceivedExportsNothing) {
  WriteNode("RESCAN " + node_.Path("rescan.flg") + "\r\n");
  BaseMessage received;
  // No pending bit is set, neither 0x20 nor 0x02, though the base is marked below.
  received.msg_attr = 0x00;
  received.text = "Tossed mail\r";
  WriteBase(node_, 1, {received});
  MarkForExport(node_, {1});
  RunResult run = node_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Logged(node_, "0 msg(s) total scanned."));
  EXPECT_TRUE(Bundles().empty());
  EXPECT_TRUE(ListDir(node_, "netmail").empty());
  EXPECT_EQ(node_.Read("msgbase/MSGEXPRT.BBS"), std::string(1000, '\0'));
  // The rescan flag is made even when nothing was exported; either case of its name will do.
  EXPECT_TRUE(node_.Exists("RESCAN.FLG") || node_.Exists("rescan.flg"));
}

}  // namespace
}  // namespace quasp::test_support
