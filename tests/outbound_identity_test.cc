// What leaves the node must stay apart at the peer: no MSGID repeats one an
// earlier run gave (a peer's dupe check drops such mail), no packet joins
// its bundle under a member name already there (the archiver would replace
// that member), and every packet comes from the area's own address to its
// uplink, or the mail waits. All runs here share one second of the clock.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// Messages in each area. A scan of one marked area therefore sends 50.
constexpr int kPerRun = 50;

// The text is unique to its area and number, and one never occurs inside another: the space after
// the number separates 1 from 11, and the closing \r separates area 1 from area 10.
std::string Body(int area, int n) {
  return "Message " + std::to_string(n) + " of area " + std::to_string(area) + "\r";
}

// Builds a node whose areas 1 to `areas` use the base of the same number and share one uplink, so
// that their packets meet in one bundle. Nothing is marked for export here; a test calls
// MarkForExport before a scan, or runs scanall.
void MakeNode(ScratchNode& node, int areas) {
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  std::vector<std::string> lines;
  for (int a = 1; a <= areas; ++a) {
    // The plain literals are wrapped in std::string because the elements of a braced list in a
    // range-for must all have one type.
    for (const std::string& l :
         {"AREA LINUX." + std::to_string(a), "BASE " + std::to_string(a),
          std::string("UPLINK 2:280/5"), std::string("LOCALAKA 2:280/5555")}) {
      lines.push_back(l);
    }
  }
  node.Write("system/AREA.CFG", CrLf(lines));
  for (int a = 1; a <= areas; ++a) {
    std::vector<BaseMessage> messages(kPerRun);
    for (int i = 0; i < kPerRun; ++i) {
      messages[i].text = Body(a, i + 1);
      messages[i].post_date = DosPacked(2026, 12, 21, 14, 0, 0);
    }
    WriteBase(node, a, messages);
  }
}

// Every message of every bundle member, in order.
std::vector<PacketRead::Message> SentMessages(ScratchNode& node, std::set<std::string>* members) {
  std::vector<PacketRead::Message> sent;
  for (const std::string& bundle : ListDir(node, "outbound")) {
    for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
      // A name counts as repeated if it is in the caller's set already, whichever bundle it came
      // from. Pass an empty set, or clear it between calls, or members read before are reported as
      // duplicates.
      EXPECT_TRUE(members->insert(packet.name).second) << "member " << packet.name << " twice";
      PacketRead read = ReadPacketBytes(packet.bytes);
      EXPECT_TRUE(read.well_formed) << packet.name << ": " << read.error;
      sent.insert(sent.end(), read.messages.begin(), read.messages.end());
    }
  }
  return sent;
}

// The MSGID line from its \x01 up to, but without, the \r; empty when there is none. In a set of
// these, two messages lacking a MSGID would collide and show up as a repeat.
std::string MsgidOf(const std::string& text) {
  const size_t at = text.find("\x01MSGID: ");
  return at == std::string::npos ? "" : text.substr(at, text.find('\r', at) - at);
}

// Tosses every bundle of OUTBOUND at crashmail as the uplink, its dupe
// check on.
void TossAtCrashmail(ScratchNode& node, int areas) {
  std::string lines;
  for (int a = 1; a <= areas; ++a) {
    const std::string dir = "crash/msg/linux" + std::to_string(a);
    node.MakeDir(dir);
    // The roles are turned round here: crashmail holds the area as 2:280/5 and has the node,
    // 2:280/5555, as its link.
    lines += "AREA \"LINUX." + std::to_string(a) + "\" 2:280/5.0 MSG \"" + node.Path(dir) +
             "\"\nEXPORT 2:280/5555.0\n";
  }
  const std::string prefs = WriteCrashmailUplink(node, lines);
  for (const std::string& bundle : ListDir(node, "outbound")) {
    fs::copy_file(node.Path("outbound/" + bundle), node.Path("crash/inbound/" + bundle));
  }
  ShellOutput("crashmail SETTINGS '" + prefs + "' TOSS NOSECURITY >/dev/null", node.Path("crash"));
}

TEST(OutboundIdentity, ScansOfOneSecondAndAfterAKillGiveDistinctMsgidsThatCrashmailKeeps) {
  QUASP_REQUIRE_TOOL("crashmail");
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeNode(node, 3);
  // Two separate runs, one area each, so that the second must avoid the MSGIDs and the packet name
  // of the first although the clock has not moved.
  for (int a = 1; a <= 2; ++a) {
    MarkForExport(node, {a});
    RunResult run = node.Run({"scan"});
    ASSERT_EQ(run.status, 0) << run.output;
  }
  MarkForExport(node, {3});
  // Killed with the messages in the packet, before its sync (the packet's
  // calls: made, header, messages, sync) and the commit that marks them sent.
  RunResult killed = node.Run({"scan"}, StopAtFileCall("*.PKT", 4));
  // 128 + 9 is how a process ended by SIGKILL is reported. Any other status means the scan never
  // reached the fourth call on its packet, and the rest would prove nothing about a kill.
  ASSERT_EQ(killed.status, 128 + 9) << killed.output;
  // The killed run had not marked its messages as sent, so this run must export all 50 of area 3.
  // The counts below allow each body once, so the packet the killed run left behind must not reach
  // the bundle as well.
  MarkForExport(node, {3});
  RunResult rerun = node.Run({"scan"});
  ASSERT_EQ(rerun.status, 0) << rerun.output;

  std::set<std::string> members;
  const std::vector<PacketRead::Message> sent = SentMessages(node, &members);
  std::map<std::string, int> bodies;
  std::set<std::string> msgids;
  for (const PacketRead::Message& m : sent) {
    EXPECT_TRUE(msgids.insert(MsgidOf(m.text)).second) << "repeated " << MsgidOf(m.text);
    // Each message is tried against all 150 bodies. Adding false still creates the map entry, so a
    // message that was never sent ends with a count of 0 and fails below instead of going
    // unnoticed.
    for (int a = 1; a <= 3; ++a) {
      for (int n = 1; n <= kPerRun; ++n)
        bodies[Body(a, n)] += m.text.find(Body(a, n)) != std::string::npos;
    }
  }
  for (const auto& [body, count] : bodies) EXPECT_EQ(count, 1) << body;

  TossAtCrashmail(node, 3);
  EXPECT_TRUE(ListDir(node, "crash/msg/bad").empty()) << node.Read("crash/crashmail.log");
  for (int a = 1; a <= 3; ++a) {
    // crashmail numbers from 2: 1.msg is its high-water mark.
    EXPECT_EQ(ListDir(node, "crash/msg/linux" + std::to_string(a)).size(), size_t{kPerRun})
        << "area " << a << "\n"
        << node.Read("crash/crashmail.log");
  }
}

TEST(OutboundIdentity, ScanScanScanallOfOneSecondPutEveryMessageInTheBundleOnce) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeNode(node, 3);
  for (int a = 1; a <= 2; ++a) {
    MarkForExport(node, {a});
    ASSERT_EQ(node.Run({"scan"}).status, 0);
  }
  // Area 3 was never marked: scanall has to find its mail unaided, and must not send areas 1 and 2
  // again. That gives 3 packets and 3 * 50 = 150 messages.
  RunResult all = node.Run({"scanall"});
  ASSERT_EQ(all.status, 0) << all.output;
  ASSERT_EQ(ListDir(node, "outbound").size(), 1u) << "one bundle for the uplink today";
  std::set<std::string> members;
  const std::vector<PacketRead::Message> sent = SentMessages(node, &members);
  EXPECT_EQ(members.size(), 3u);
  EXPECT_EQ(sent.size(), size_t{3 * kPerRun});
}

TEST(OutboundIdentity, APacketNamedAsAMemberOfItsBundleIsRenamedFirst) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeNode(node, 1);
  MarkForExport(node, {1});
  ASSERT_EQ(node.Run({"scan"}).status, 0);
  std::set<std::string> members;
  ASSERT_EQ(SentMessages(node, &members).size(), size_t{kPerRun});
  // The only member so far, and the name the next packet will collide with.
  const std::string first = *members.begin();
  // A month later on the same day of the month and weekday's bundle still
  // unsent: the new packet is given a name the bundle already holds.
  fs::remove(node.Path("SERIAL.QSP"));
  std::vector<BaseMessage> more(1);
  more[0].text = "One more\r";
  WriteBase(node, 1, more);
  ASSERT_EQ(node.Run({"scanall"}).status, 0);
  // The set still holds the first packet's name, which is rightly in the bundle; kept, it would be
  // reported as a duplicate.
  members.clear();
  const std::vector<PacketRead::Message> sent = SentMessages(node, &members);
  EXPECT_EQ(members.size(), 2u);
  EXPECT_EQ(sent.size(), size_t{kPerRun + 1});
  // The new name steps the eighth character by one: 12345670.PKT would become 12345671.PKT. Both
  // packets must then be in the bundle, with 50 + 1 messages.
  EXPECT_TRUE(Logged(node, "Packet " + first + " renamed to " + first.substr(0, 7) +
                               std::string(1, first[7] + 1) + ".PKT" +
                               ": the bundle already holds a packet of its name"));
}

TEST(OutboundIdentity, AnAreaWithoutLocalAkaSpeaksFromTheMainAddress) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeNode(node, 1);
  node.WriteStandardConfig("PACK zip -j -q %S\r\nORIGIN Test node\r\n");
  // Replaces the AREA.CFG from MakeNode with one that has no LOCALAKA, leaving the node's main
  // address as the only source for the fields checked below.
  node.Write("system/AREA.CFG", CrLf({"AREA LINUX.1", "BASE 1", "UPLINK 2:280/5"}));
  std::vector<BaseMessage> messages(1);
  messages[0].text = "Hello\r * Origin:  (2:280/5555.0)\r";  // as the BBS leaves it to be filled
  WriteBase(node, 1, messages);
  ASSERT_EQ(node.Run({"scanall"}).status, 0);
  std::vector<Member> packets = UnzipMembers(node, "outbound/" + ListDir(node, "outbound").at(0));
  ASSERT_EQ(packets.size(), 1u);
  const std::string& p = packets[0].bytes;
  // Reads a 16-bit number, low byte first. The casts keep a byte of 0x80 or more from turning
  // negative: 5555 is stored as b3 15, and b3 would otherwise spoil the sum.
  auto word = [&](size_t at) {
    return static_cast<uint8_t>(p[at]) | static_cast<uint8_t>(p[at + 1]) << 8;
  };
  EXPECT_EQ(word(0), 5555) << "origin node";
  EXPECT_EQ(word(20), 280) << "origin net";
  EXPECT_EQ(word(46), 2) << "origin zone";
  EXPECT_EQ(word(2), 5) << "destination node";
  const PacketRead read = ReadPacketBytes(p);
  ASSERT_EQ(read.messages.size(), 1u);
  const std::string& text = read.messages[0].text;
  EXPECT_NE(text.find(" * Origin: Test node (2:280/5555.0)\r"), std::string::npos) << text;
  // Both nodes are in net 280, so SEEN-BY writes the net once and then only the node number.
  EXPECT_NE(text.find("SEEN-BY: 280/5 5555\r\x01PATH: 280/5555\r"), std::string::npos) << text;
  // Skips the two bytes before the addresses, then compares four low-byte-first words: 5555, 5,
  // 280, 280. The length 8 must be given, since the string would otherwise end at the zero byte
  // inside node 5.
  EXPECT_EQ(read.messages[0].header.substr(2, 8),
            std::string("\xb3\x15\x05\x00\x18\x01\x18\x01", 8))
      << "the packed header's origin and destination node and net";
}

TEST(OutboundIdentity, AnAreaWithoutUplinkKeepsItsMailPendingUntilOneIsSet) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeNode(node, 1);
  node.Write("system/AREA.CFG", CrLf({"AREA LINUX.1", "BASE 1", "LOCALAKA 2:280/5555"}));
  MarkForExport(node, {1});
  RunResult held = node.Run({"scan"});
  // Status 2 rather than 0 tells the operator that mail was left behind; the same run must write
  // no bundle and leave the messages as they were.
  EXPECT_EQ(held.status, 2) << held.output;
  EXPECT_TRUE(Logged(node, "? Area LINUX.1 has no UPLINK: 50 msg(s) left unsent."));
  EXPECT_TRUE(ListDir(node, "outbound").empty());
  for (int n = 1; n <= kPerRun; ++n) EXPECT_EQ(StoredMsgAttr(node, 1, n), 0x60) << n;
  EXPECT_EQ(node.Read("msgbase/MSGEXPRT.BBS").at(0), 1) << "still marked for the next scan";

  node.Write("system/AREA.CFG",
             CrLf({"AREA LINUX.1", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  // MarkForExport is not called again: the mark left by the first scan has to be enough once the
  // uplink is set. Sending then changes each message's attribute from 0x60 to 0x40, clearing bit
  // 0x20.
  RunResult sent = node.Run({"scan"});
  EXPECT_EQ(sent.status, 0) << sent.output;
  std::set<std::string> members;
  EXPECT_EQ(SentMessages(node, &members).size(), size_t{kPerRun});
  for (int n = 1; n <= kPerRun; ++n) EXPECT_EQ(StoredMsgAttr(node, 1, n), 0x40) << n;
}

}  // namespace
}  // namespace quasp::test_support
