// Packed netmail is written once whatever the history of its packet: a
// packet kept as .BAD and tossed again, a toss killed and resumed, the
// packets of a group tossed again after a restart. A netmail that arrives
// twice goes to DUPES the second time, as echomail does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

const std::string kDupePrefix = "\r * Dupe netmail\r\r";

// Netmail from 2:280/5 to 2:280/`dest_node`.
fido::PackedMessage Netmail(const std::string& to, const std::string& subject, int16_t dest_node,
                            const std::string& body = "Hello\r") {
  fido::PackedMessage m;
  m.header.orig_net = m.header.dest_net = 280;
  m.header.orig_node = 5;
  m.header.dest_node = dest_node;
  m.header.attribute = 0x0001;
  m.header.date = "05 Mar 95  14:07:36";
  m.header.date.resize(20, '\0');
  m.to = to;
  m.from = "Kees de Vries";
  m.subject = subject;
  m.text =
      "\x01"
      "INTL 2:280/" +
      std::to_string(dest_node) +
      " 2:280/5\r\x01"
      "MSGID: 2:280/5 " +
      "5a5a0001\r" + body;
  return m;
}

// The base number AREA.CFG gives `tag`; 0 when the tag is not there.
int BaseOf(const ScratchNode& node, const std::string& tag) {
  std::istringstream in(node.Read("system/AREA.CFG"));
  bool in_area = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word, value;
    words >> word >> value;
    std::transform(word.begin(), word.end(), word.begin(), ::toupper);
    if (word == "AREA") in_area = value == tag;
    if (word == "BASE" && in_area) return std::stoi(value);
  }
  return 0;
}

// Subject and text of every message of the area `tag`, in base order.
std::vector<std::pair<std::string, std::string>> Messages(const ScratchNode& node,
                                                          const std::string& tag) {
  std::vector<std::pair<std::string, std::string>> out;
  const int base = BaseOf(node, tag);
  if (base == 0) return out;
  for (const RawRead& m : ReadBase(node, base)) out.emplace_back(m.subject, m.text);
  return out;
}

std::vector<std::string> Subjects(const ScratchNode& node, const std::string& tag) {
  std::vector<std::string> subjects;
  for (const auto& [subject, text] : Messages(node, tag)) subjects.push_back(subject);
  return subjects;
}

// The subjects of the *.msg files in NETMAIL, by file name.
std::map<std::string, std::string> NetmailFiles(const ScratchNode& node) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(node, "netmail")) {
    const std::string bytes = node.Read("netmail/" + name);
    files[name] = bytes.size() >= 144 ? std::string(bytes.c_str() + 72) : "(torn)";
  }
  return files;
}

using Names = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// A netmail for the node and one for another node, between echomail and
// ahead of a message larger than MAXMSGSIZE: the packet is kept as .BAD.
// The sysop raises MAXMSGSIZE and renames it back: tossed again, its
// echomail goes to DUPES and so does its netmail, which is not written or
// imported a second time.
TEST(NetmailOnce, PacketKeptAsBadAndTossedAgain) {
  ScratchNode node;
  MakeTossNode(node, "MAXMSGSIZE 1024\r\n");
  fido::PacketWriter writer = UplinkPacket();
  writer.AddEcho("ECHO.ONE", "All", "Kees", "Before", "Echo before\r");
  writer.Add(Netmail("Test Sysop", "For the node", 5555));
  writer.Add(Netmail("Far Sysop", "For another node", 1));
  writer.AddEcho("ECHO.ONE", "All", "Kees", "Too large", std::string(2000, 'x') + "\r");
  node.Write("temp/00000001.PKT", writer.Bytes());

  RunResult first = node.Run({"toss"});
  ASSERT_EQ(first.status, 2) << first.output;  // input left for the sysop
  ASSERT_TRUE(node.Exists("temp/00000001.BAD"));
  EXPECT_EQ(NetmailFiles(node), (Names{{"3.msg", "For another node"}}));
  const std::string transit = node.Read("netmail/3.msg");
  EXPECT_EQ(Subjects(node, "NETMAIL_2:280/5555"), Texts{"For the node"});

  fs::rename(node.Path("temp/00000001.BAD"), node.Path("temp/00000001.PKT"));
  node.WriteStandardConfig("MAXMSGSIZE 4096\r\n");
  node.Touch("QUASP.CFG", 1700000000);  // compiled again, whatever the clock
  RunResult again = node.Run({"toss"});
  ASSERT_EQ(again.status, 0) << again.output;

  EXPECT_FALSE(node.Exists("temp/00000001.PKT"));
  EXPECT_EQ(Subjects(node, "ECHO.ONE"), (Texts{"Before", "Too large"}));
  EXPECT_EQ(NetmailFiles(node), (Names{{"3.msg", "For another node"}}));
  EXPECT_EQ(node.Read("netmail/3.msg"), transit);
  EXPECT_EQ(Subjects(node, "NETMAIL_2:280/5555"), Texts{"For the node"});
  const auto dupes = Messages(node, "DUPES");
  ASSERT_EQ(dupes.size(), 3u);
  EXPECT_EQ(dupes[0].first, "Before");
  EXPECT_EQ(dupes[1].first, "For the node");
  EXPECT_EQ(dupes[1].second, kDupePrefix + Netmail("", "", 5555).text);
  EXPECT_EQ(dupes[2].first, "For another node");
  EXPECT_EQ(dupes[2].second, kDupePrefix + Netmail("", "", 1).text);
  EXPECT_TRUE(Logged(node, "3 dupe(s) this packet."));
  EXPECT_TRUE(Logged(node, "0 netmail msg(s) total tossed."));
}

// Killed after the checkpoint at the 50th message, before the netmail behind
// message 52 was written (as the file N.$$$ that becomes N.msg) or after it
// was: the resumed toss writes and imports each netmail once, and nothing
// goes to DUPES.
TEST(NetmailOnce, KilledTossResumedWritesNetmailOnce) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "killed after the netmail" : "killed before the netmail");
    ScratchNode node;
    MakeTossNode(node);
    fido::PacketWriter writer = UplinkPacket();
    for (int i = 1; i <= 55; ++i) {
      writer.AddEcho("ECHO.ONE", "All", "Kees", "M" + std::to_string(i), "Body\r");
      if (i == 52) {
        writer.Add(Netmail("Test Sysop", "For the node", 5555));
        writer.Add(Netmail("Far Sysop", "For another node", 1));
      }
    }
    node.Write("temp/00000001.PKT", writer.Bytes());
    RunResult killed =
        node.Run({"toss"}, written ? KillTossBeforeStoring(1) : StopAtFileCall("[0-9]*.$$$", 1));
    ASSERT_EQ(killed.status, 128 + 9) << killed.output;
    EXPECT_EQ(NetmailFiles(node).size(), written ? 2u : 0u);

    RunResult rerun = node.Run({"toss"});
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_EQ(Subjects(node, "ECHO.ONE").size(), 55u);
    EXPECT_EQ(NetmailFiles(node), (Names{{"3.msg", "For another node"}}));
    EXPECT_EQ(Subjects(node, "NETMAIL_2:280/5555"), Texts{"For the node"});
    EXPECT_EQ(BaseOf(node, "DUPES"), 0) << "mail in DUPES";
  }
}

// The same netmail in two packets: the second copy goes to DUPES. A netmail
// that differs from it only in its text is another message.
TEST(NetmailOnce, NetmailArrivingTwiceGoesToDupes) {
  ScratchNode node;
  MakeTossNode(node);
  fido::PacketWriter first = UplinkPacket();
  first.Add(Netmail("Far Sysop", "Routed", 1));
  node.Write("temp/00000001.PKT", first.Bytes());
  fido::PacketWriter second = UplinkPacket();
  second.Add(Netmail("Far Sysop", "Routed", 1));
  second.Add(Netmail("Far Sysop", "Routed", 1, "Another text\r"));
  node.Write("temp/00000002.PKT", second.Bytes());
  fs::last_write_time(
      node.Path("temp/00000001.PKT"),
      fs::last_write_time(node.Path("temp/00000002.PKT")) - std::chrono::seconds(5));

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(NetmailFiles(node), (Names{{"2.msg", "Routed"}, {"3.msg", "Routed"}}));
  EXPECT_EQ(node.Read("netmail/3.msg").substr(190),
            Netmail("", "", 1, "Another text\r").text + std::string(1, '\0'));
  const auto dupes = Messages(node, "DUPES");
  ASSERT_EQ(dupes.size(), 1u);
  EXPECT_EQ(dupes[0].second, kDupePrefix + Netmail("", "", 1).text);
  EXPECT_TRUE(Logged(node, "1 dupe(s) this packet."));
  EXPECT_TRUE(Logged(node, "1 dupe(s) total."));
  EXPECT_TRUE(Logged(node, "0 echomail msg(s) total tossed."));
}

// After a restart of the system the packets of the interrupted group are
// tossed again from their start, their dupe keys rolled back; the netmail
// file the set-aside packet wrote survived, and is not written again.
TEST(NetmailOnce, GroupTossedAgainAfterARestartWritesNetmailOnce) {
  ScratchNode node;
  MakeTossNode(node);
  fido::PacketWriter a = UplinkPacket();
  a.Add(Netmail("Far Sysop", "Routed", 1));
  for (int i = 1; i <= 20; ++i)
    a.AddEcho("ECHO.ONE", "All", "Kees", "A" + std::to_string(i), "A\r");
  fido::PacketWriter b = UplinkPacket();
  for (int i = 1; i <= 20; ++i)
    b.AddEcho("ECHO.ONE", "All", "Kees", "B" + std::to_string(i), "B\r");
  node.Write("temp/AAAAAAAA.PKT", a.Bytes());
  node.Write("temp/BBBBBBBB.PKT", b.Bytes());
  fs::last_write_time(
      node.Path("temp/AAAAAAAA.PKT"),
      fs::last_write_time(node.Path("temp/BBBBBBBB.PKT")) - std::chrono::seconds(5));

  std::map<std::string, std::string> kill_env = KillTossBeforeStoring(1);  // in the second
  kill_env["QUASP_BOOT_ID"] = "the-first-boot";
  RunResult killed = node.Run({"toss"}, kill_env);
  ASSERT_EQ(killed.status, 128 + 9) << killed.output;
  ASSERT_TRUE(node.Exists("temp/AAAAAAAA.TSD"));
  RunResult rerun = node.Run({"toss"}, {{"QUASP_BOOT_ID", "a-later-boot"}});
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_TRUE(Logged(node,
                     "The system restarted during an interrupted toss: 1 packet(s) tossed "
                     "again."));
  EXPECT_EQ(NetmailFiles(node), (Names{{"2.msg", "Routed"}}));
  EXPECT_EQ(BaseOf(node, "DUPES"), 0) << "mail in DUPES";
}

}  // namespace
}  // namespace quasp::test_support
