// Netmail import end to end: *.MSG files in NETMAIL addressed to the node's
// own addresses move into NETMAIL_ areas; the rest stay for the mailer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

using platform::DecodeFixed16;
using platform::DecodeFixed32;

// The standard node with its directories made beforehand in lower case, as
// a sysop on Linux makes them (a missing one would be created in upper case).
void MakeNode(ScratchNode& node, const std::string& extra_lines = "") {
  node.WriteStandardConfig(extra_lines);
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
}

struct StoredMsg {
  std::string from, to, subject;
  std::string date = "05 Mar 95  14:07:36";
  int16_t dest_node = 5555, orig_node = 7, orig_net = 100, dest_net = 280;
  uint16_t attribute = 0;
  std::string text;
};

StoredMsg Msg(const std::string& from, const std::string& to, const std::string& subject) {
  StoredMsg m;
  m.from = from;
  m.to = to;
  m.subject = subject;
  return m;
}

std::string Field(const std::string& text, size_t n) {
  std::string f = text;
  f.resize(n, '\0');
  return f;
}

// The 190-byte FTS-0001 stored message header, then the text.
std::string Encode(const StoredMsg& m) {
  std::string b = Field(m.from, 36) + Field(m.to, 36) + Field(m.subject, 72) + Field(m.date, 20);
  auto word = [&b](uint16_t v) { platform::PutFixed16(&b, v); };
  word(0);  // times read
  word(static_cast<uint16_t>(m.dest_node));
  word(static_cast<uint16_t>(m.orig_node));
  word(0);  // cost
  word(static_cast<uint16_t>(m.orig_net));
  word(static_cast<uint16_t>(m.dest_net));
  b += std::string(8, '\0');
  word(0);  // reply to
  word(m.attribute);
  word(0);  // next reply
  return b + m.text;
}

struct BaseRecord {
  const char* h;  // 186 bytes
  int16_t word(size_t off) const { return static_cast<int16_t>(DecodeFixed16(h + off)); }
  std::string field(size_t off) const {
    return std::string(h + off + 1, static_cast<uint8_t>(h[off]));
  }
};

class NetmailImport : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeNode(node);
    node.Write("golded.cfg", CrLf({"ADDRESS 2:280/5555@fidonet", "AKA 2:280/5555.1@fidonet"}));
  }
  ScratchNode node;
};

TEST_F(NetmailImport, ImportsOwnMailInNumberOrderAndLeavesTheRest) {
  StoredMsg ten = Msg("Zed Ten", "Test Sysop", "second");
  ten.text = "Ten\r";
  StoredMsg three = Msg("Ann Three", "Test Sysop", "first");
  three.attribute = 0x0083;  // private, crash, kill/sent
  three.text = std::string(
                   "\x01"
                   "INTL 2:280/5555 3:100/7\r\x01"
                   "FMPT 7\r") +
               "Hel\x8Dlo\n\rWorld\r" + std::string(1, '\0');
  StoredMsg local = Msg("Me", "Someone", "outgoing");
  local.attribute = 0x0100;
  StoredMsg other = Msg("Ann", "Other Node", "not ours");
  other.dest_node = 1;
  node.Write("netmail/10.MSG", Encode(ten));
  node.Write("netmail/3.MSG", Encode(three));
  node.Write("netmail/5.MSG", Encode(local));
  node.Write("netmail/7.MSG", Encode(other));

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;

  EXPECT_FALSE(node.Exists("netmail/3.MSG"));
  EXPECT_FALSE(node.Exists("netmail/10.MSG"));
  EXPECT_TRUE(node.Exists("netmail/5.MSG"));  // local bit: left for the mailer
  EXPECT_TRUE(node.Exists("netmail/7.MSG"));  // for another node

  std::vector<std::string> log = node.LogTexts();
  auto at = [&log](const std::string& text) {
    return std::find(log.begin(), log.end(), text) - log.begin();
  };
  ASSERT_LT(at("Importing netmail from Ann Three to Test Sysop, 2:280/5555"), log.size());
  ASSERT_LT(at("Importing netmail from Zed Ten to Test Sysop, 2:280/5555"), log.size());
  EXPECT_LT(at("Importing netmail from Ann Three to Test Sysop, 2:280/5555"),
            at("Importing netmail from Zed Ten to Test Sysop, 2:280/5555"));
  EXPECT_LT(at("2 netmail msg(s) total tossed."), log.size());
  EXPECT_NE(node.Read("system/AREA.CFG").find("Area       NETMAIL_2:280/5555\r\n"),
            std::string::npos);

  // The first own address matching net and node wins: one base, two messages.
  std::string headers = node.Read("msgbase/AREA1/MSGH001.BBS");
  std::string texts = node.Read("msgbase/AREA1/MSGT001.BBS");
  ASSERT_EQ(headers.size(), 2 * 186u);
  BaseRecord first{headers.data()};
  EXPECT_EQ(first.field(77), "Ann Three");
  EXPECT_EQ(first.field(41), "Test Sysop");
  EXPECT_EQ(first.field(113), "first");
  EXPECT_EQ(static_cast<uint8_t>(first.h[30]), 0x08);  // Private
  EXPECT_EQ(static_cast<uint8_t>(first.h[31]), 0x09);  // Crash + KillSent
  EXPECT_EQ(DecodeFixed32(first.h + 33),
            15u << 25 | 3u << 21 | 5u << 16 | 14u << 11 | 7u << 5 | 18u);
  EXPECT_EQ(first.word(12), 2);  // destination: the own address
  EXPECT_EQ(first.word(14), 280);
  EXPECT_EQ(first.word(16), 5555);
  EXPECT_EQ(first.word(18), 0);
  EXPECT_EQ(first.word(20), 3);  // origin zone from INTL
  EXPECT_EQ(first.word(22), 100);
  EXPECT_EQ(first.word(24), 7);
  EXPECT_EQ(first.word(26), 7);  // origin point from FMPT
  // Lines cleaned of soft returns and line feeds, each ended by CR; the
  // length counts the NUL after the text.
  std::string stored = std::string(
                           "\x01"
                           "INTL 2:280/5555 3:100/7\r\x01"
                           "FMPT 7\r") +
                       "Hello\rWorld\r" + std::string(1, '\0') + "\r";
  EXPECT_EQ(DecodeFixed32(first.h + 4), 0u);
  EXPECT_EQ(DecodeFixed32(first.h + 8), stored.size() + 1);
  EXPECT_EQ(texts.substr(0, stored.size() + 1), stored + std::string(1, '\0'));

  BaseRecord second{headers.data() + 186};
  EXPECT_EQ(second.field(77), "Zed Ten");
  EXPECT_EQ(static_cast<uint8_t>(second.h[30]), 0);
  EXPECT_EQ(second.word(20), 2);  // no INTL: the own zone
  EXPECT_EQ(DecodeFixed32(second.h + 4), stored.size() + 1);
  EXPECT_EQ(texts.substr(stored.size() + 1), "Ten\r" + std::string(1, '\0'));
}

// Numbers past 32767 are read as the tosser numbers its files: 32768.MSG,
// which quasp writes itself after 32767.MSG, is imported like any other.
TEST_F(NetmailImport, NumbersAbove32767AreImported) {
  for (const char* name : {"32767.MSG", "32768.MSG", "40000.MSG"}) {
    StoredMsg m = Msg("Far", "Test Sysop", name);
    m.text = std::string(name) + "\r";
    node.Write(std::string("netmail/") + name, Encode(m));
  }
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(node.Exists("netmail/32767.MSG"));
  EXPECT_FALSE(node.Exists("netmail/32768.MSG"));
  EXPECT_FALSE(node.Exists("netmail/40000.MSG"));
  EXPECT_EQ(node.Read("msgbase/AREA1/MSGH001.BBS").size(), 3 * 186u);
}

TEST_F(NetmailImport, NoSlotForTheNetmailAreaLeavesTheFile) {
  MakeNode(node, "MAXAREAS 1\r\n");
  node.Write("system/AREA.CFG", CrLf({"AREA FIDO.TEST", "BASE 1"}));
  StoredMsg m = Msg("Far", "Test Sysop", "For me");
  m.text = "Kept\r";
  node.Write("netmail/2.MSG", Encode(m));
  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(node.Read("netmail/2.MSG"), Encode(m));
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH001.BBS")) << "nothing stored in another base";
  bool said = false;
  for (const std::string& line : node.LogTexts()) {
    said = said || line.rfind("? No free area slot for new area NETMAIL_2:280/5555", 0) == 0;
  }
  EXPECT_TRUE(said) << node.Read("QUASP.LOG");
}

TEST_F(NetmailImport, NothingToImport) {
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  std::vector<std::string> log = node.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "0 netmail msg(s) total tossed."), log.end());
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH001.BBS"));
}

}  // namespace
}  // namespace quasp::test_support
