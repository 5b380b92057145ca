// Damaged packets end to end: a packet is deleted only when every message in
// it was stored or judged a duplicate. Every other ending keeps it as .BAD
// with a line saying why, stores nothing of the damaged message, and a later
// toss of the kept packet files the rest where it belongs.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

constexpr int kDone = 0;
constexpr int kLeftForSysop = 2;

void MakeNode(ScratchNode& node, const std::string& extra_lines = "") {
  MakeTossNode(node, extra_lines);
}

fido::PacketWriter Writer() { return UplinkPacket(); }

// The bodies of the three messages of the test packet; the text stored for
// each is its body (no SEEN-BY, no AREA line).
std::vector<std::string> Bodies(size_t big_at = 3, size_t big_size = 0) {
  std::vector<std::string> bodies = {"First\r", "Second\r", "Third\r"};
  if (big_at < bodies.size()) bodies[big_at] = std::string(big_size, 'B') + "\r";
  return bodies;
}

fido::PacketWriter ThreeMessages(const std::vector<std::string>& bodies) {
  fido::PacketWriter writer = Writer();
  int i = 0;
  for (const std::string& body : bodies) {
    writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Number " + std::to_string(++i), body);
  }
  return writer;
}

// Where in the second message a cut falls, and the line that names it.
struct Cut {
  const char* label;
  size_t at;  // offset into the second packed message
  const char* reason;
};

TEST(DamagedPacket, CutsKeepThePacketAndStoreOnlyWholeMessages) {
  const fido::PacketWriter writer = ThreeMessages(Bodies());
  const std::string whole = writer.Bytes();
  const size_t second = writer.MessageOffsets()[1];
  const std::string header_cut = "Message header cut short by the end of the file";
  const std::string string_cut = "Message header strings cut short by the end of the file";
  // Strings of the second message: to "All", from "Kees de Vries", subject
  // "Number 2", then the text.
  const size_t to = second + 34, from = to + 4, subject = from + 14, text = subject + 9;
  const Cut cuts[] = {
      {"in the type", 1, header_cut.c_str()},
      {"in the origin node", 3, header_cut.c_str()},
      {"in the destination node", 5, header_cut.c_str()},
      {"in the origin net", 7, header_cut.c_str()},
      {"in the destination net", 9, header_cut.c_str()},
      {"in the attribute", 11, header_cut.c_str()},
      {"in the cost", 13, header_cut.c_str()},
      {"in the date", 20, header_cut.c_str()},
      {"last byte of the header", 33, header_cut.c_str()},
      {"before the to-name", to - second, string_cut.c_str()},
      {"in the to-name", to + 1 - second, string_cut.c_str()},
      {"in the from-name", from + 5 - second, string_cut.c_str()},
      {"in the subject", subject + 3 - second, string_cut.c_str()},
      {"in the AREA line", text + 8 - second, "Damaged AREA line (no end of line)"},
      {"in the text", text + 16 - second, "Message text cut short by the end of the file"},
      {"before the text's NUL", writer.MessageOffsets()[2] - 1 - second,
       "Message text cut short by the end of the file"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.label);
    ScratchNode node;
    MakeNode(node);
    const std::string packet = whole.substr(0, second + cut.at);
    node.Write("temp/0000AAAA.PKT", packet);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, kLeftForSysop) << r.output;
    EXPECT_TRUE(Logged(node, std::string("? ") + cut.reason + ", after 1 msg(s) tossed."));
    EXPECT_TRUE(Logged(node, "Renamed to " + node.Path("temp/0000AAAA.BAD")));
    EXPECT_TRUE(Logged(node, "1 echomail msg(s) total tossed."));
    EXPECT_TRUE(Logged(node, "Tossed    1 msg(s), area ECHO.ONE"));
    EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), packet);
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
    EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"First\r"});
    // No netmail and no area is made from the partial record.
    EXPECT_TRUE(std::filesystem::is_empty(node.Path("netmail")));
    EXPECT_EQ(node.Read("system/AREA.CFG").find("Created"), std::string::npos);

    // Tossed again, the kept packet sends the first message to DUPES and
    // stops at the same damage; the cut message has left no dupe key behind.
    std::filesystem::rename(node.Path("temp/0000AAAA.BAD"), node.Path("temp/0000AAAA.PKT"));
    r = node.Run({"toss"});
    EXPECT_EQ(r.status, kLeftForSysop) << r.output;
    EXPECT_TRUE(Logged(node, "1 dupe(s) this packet."));
    EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"First\r"});
    EXPECT_EQ(BaseTexts(node, 3), std::vector<std::string>{"\r * Dupe in ECHO.ONE\r\rFirst\r"});
    EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), packet);
  }
}

TEST(DamagedPacket, ShortHeadersAndCleanEnds) {
  const fido::PacketWriter writer = ThreeMessages(Bodies());
  const std::string whole = writer.Bytes();
  fido::PacketWriter with_netmail = Writer();
  fido::PackedMessage netmail;
  netmail.header.date = std::string("05 Mar 95  14:07:36") + '\0';
  netmail.header.dest_node = 1;
  netmail.to = "Someone";
  netmail.from = "Kees";
  netmail.subject = "Routed";
  netmail.text = "Netmail text\r";
  with_netmail.Add(netmail);
  std::string cut_netmail = with_netmail.Unterminated();
  cut_netmail.resize(cut_netmail.size() - 4);

  struct Case {
    const char* label;
    std::string packet;
    std::string line;  // "" for none
    bool kept;
    size_t stored;
    size_t netmails = 0;  // *.MSG files written from it
  } cases[] = {
      {"0 bytes", "", "? Packet header cut short (0 bytes), after 0 msg(s) tossed.", true, 0},
      {"57 bytes", whole.substr(0, 57),
       "? Packet header cut short (57 bytes), after 0 msg(s) tossed.", true, 0},
      {"cut in the origin net", whole.substr(0, 21),
       "? Packet header cut short (21 bytes), after 0 msg(s) tossed.", true, 0},
      // Without its marker a packet may have been cut after any message.
      {"header only", whole.substr(0, 58), "? Unexpected end of file, after 0 msg(s) tossed.", true,
       0},
      {"half a marker", whole.substr(0, 58) + std::string(1, '\0'),
       "? Unexpected end of file, after 0 msg(s) tossed.", true, 0},
      {"no marker after echomail", writer.Unterminated(),
       "? Unexpected end of file, after 3 msg(s) tossed.", true, 3},
      {"half a marker after echomail", writer.Unterminated() + std::string(1, '\0'),
       "? Unexpected end of file, after 3 msg(s) tossed.", true, 3},
      {"no marker after netmail", with_netmail.Unterminated(),
       "? Unexpected end of file, after 0 msg(s) tossed.", true, 0, 1},
      {"marker alone", whole.substr(0, 58) + std::string(2, '\0'), "", false, 0},
      // Transfers that fill their last block pad with NULs or ^Z.
      {"padding after the marker", whole + std::string(5, '\0') + std::string(100, '\x1a'), "",
       false, 3},
      {"netmail text cut", cut_netmail,
       "? Netmail text cut short by the end of the file, after 0 msg(s) tossed.", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeNode(node);
    node.Write("temp/0000AAAA.PKT", c.packet);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, c.kept ? kLeftForSysop : kDone) << r.output;
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged(node, c.line));
    }
    EXPECT_EQ(Logged(node, "Renamed to " + node.Path("temp/0000AAAA.BAD")), c.kept);
    EXPECT_EQ(node.Exists("temp/0000AAAA.BAD"), c.kept);
    if (c.kept) {
      EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), c.packet);
    }
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    EXPECT_EQ(BaseTexts(node, 1).size(), c.stored);
    const auto netmail = std::filesystem::directory_iterator(node.Path("netmail"));
    EXPECT_EQ(static_cast<size_t>(std::distance(begin(netmail), end(netmail))), c.netmails);
  }
}

TEST(DamagedPacket, MessageOverMaxMsgSizeStopsThePacketUntilTheLimitIsRaised) {
  const size_t big = 3000;
  for (size_t big_at : {0u, 1u, 2u}) {
    SCOPED_TRACE("big message " + std::to_string(big_at + 1));
    ScratchNode node;
    MakeNode(node, CrLf({"MAXMSGSIZE 1024"}));
    const std::vector<std::string> bodies = Bodies(big_at, big);
    const std::string packet = ThreeMessages(bodies).Bytes();
    node.Write("temp/0000AAAA.PKT", packet);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, kLeftForSysop) << r.output;
    const std::string size = std::to_string(big + 1);
    EXPECT_TRUE(Logged(node, "WARNING: " + size + " byte message encountered; cannot toss"));
    EXPECT_TRUE(Logged(node, "? Message of " + size + " bytes too large to toss, after " +
                                 std::to_string(big_at) + " msg(s) tossed."));
    EXPECT_TRUE(Logged(node, std::to_string(big_at) + " echomail msg(s) total tossed."));
    EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), packet);
    const std::vector<std::string> before(bodies.begin(), bodies.begin() + big_at);
    EXPECT_EQ(BaseTexts(node, 1), before);

    // With the limit raised the kept packet is tossed again: the messages
    // stored before go to DUPES, the big one and those after it to ECHO.ONE.
    node.WriteStandardConfig(CrLf({"MAXMSGSIZE 32767"}));
    node.Touch("QUASP.CFG", 1800000000);
    std::filesystem::rename(node.Path("temp/0000AAAA.BAD"), node.Path("temp/0000AAAA.PKT"));
    r = node.Run({"toss"});
    EXPECT_EQ(r.status, kDone) << r.output;
    EXPECT_TRUE(Logged(node, std::to_string(3 - big_at) + " echomail msg(s) total tossed."));
    EXPECT_EQ(BaseTexts(node, 1), bodies);
    EXPECT_EQ(BaseTexts(node, 3).size(), big_at);  // DUPES
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    EXPECT_FALSE(node.Exists("temp/0000AAAA.BAD"));
  }
}

}  // namespace
}  // namespace quasp::test_support
