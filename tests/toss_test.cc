// TOSS end to end: echomail into existing and new areas, PERSONAL and DUPES
// copies, packed netmail, damaged packets and ARCmail bundles. The bases are
// read back here byte by byte, independently of the program's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

using platform::DecodeFixed16;
using platform::DecodeFixed32;
using platform::PutFixed16;

// The standard node with its directories made beforehand, as a sysop on
// Linux makes them.
void MakeNode(ScratchNode& node, const std::string& extra_lines = "") {
  node.WriteStandardConfig(extra_lines);
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
}

struct Msg {
  std::string to, from, subject, text;
  uint16_t attribute = 0;
  int16_t dest_node = 5555, dest_net = 280;
  std::string date = "05 Mar 95  14:07:36";
};

Msg Echo(const std::string& tag, const std::string& to, const std::string& body) {
  return Msg{to, "Kees de Vries", "About " + tag,
             "AREA:" + tag +
                 "\r\x01"
                 "MSGID: 2:280/5 1234abcd\r" +
                 body +
                 "\r--- \r * Origin: Somewhere (2:280/5)\rSEEN-BY: 280/5 5555\r\x01"
                 "PATH: 280/5\r"};
}

// A packet from 2:280/5 to 2:280/5555.
std::string Packet(const std::vector<Msg>& msgs, bool marker = true) {
  fido::PacketWriter writer = UplinkPacket();
  for (const Msg& m : msgs) {
    fido::PackedMessage packed;
    packed.header.orig_node = 5;
    packed.header.dest_node = m.dest_node;
    packed.header.orig_net = 280;
    packed.header.dest_net = m.dest_net;
    packed.header.attribute = m.attribute;
    packed.header.date = m.date;
    packed.header.date.resize(20, '\0');
    packed.to = m.to;
    packed.from = m.from;
    packed.subject = m.subject;
    packed.text = m.text;
    writer.Add(packed);
  }
  return marker ? writer.Bytes() : writer.Unterminated();
}

struct Stored {
  std::string to, from, subject, text;
  uint8_t msg_attr;
  uint32_t post_date, recv_date;
  uint32_t text_length;
};

std::vector<Stored> ReadBase(const ScratchNode& node, int base) {
  std::vector<Stored> out;
  for (const RawRead& m : test_support::ReadBase(node, base)) {
    // The tosser ends every text with a NUL it does not count.
    EXPECT_TRUE(m.nul_after) << m.subject;
    out.push_back(Stored{m.to, m.from, m.subject, m.raw_text, m.attr, m.post_date, m.recv_date,
                         static_cast<uint32_t>(m.length)});
  }
  return out;
}

std::string AreaCfg() { return CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}); }

const std::string kBody = "Hello there";
// Each echo message stored: its text without the AREA line and SEEN-BY.
std::string StoredText(const std::string& body) {
  return std::string(
             "\x01"
             "MSGID: 2:280/5 1234abcd\r") +
         body +
         "\r--- \r * Origin: Somewhere (2:280/5)\r\x01"
         "PATH: 280/5\r";
}

uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
                               minute << 5 | second / 2);
}

TEST(Toss, EchomailPersonalNewAreaDupeAndNetmail) {
  ScratchNode node;
  MakeNode(node, CrLf({"PERSONAL Test Sysop"}));
  node.Write("system/AREA.CFG", AreaCfg());
  Msg short_one = Echo("ECHO.ONE", "All", kBody);  // under 200 bytes
  short_one.attribute = 0x0001;
  Msg personal = Echo("ECHO.TWO", "tEST sYSOP", "For you");
  Msg brand_new = Echo("NEW.AREA", "All", "First in a new area");
  Msg netmail{"Someone Else", "Kees de Vries", "Routed", "Netmail text\r"};
  netmail.dest_node = 1;  // not ours: stays as a *.MSG file
  netmail.attribute = 0xFFFF;
  std::string first = Packet({short_one, personal, brand_new, netmail});
  node.Write("temp/0000AAAA.PKT", first);

  RunResult r = node.Run({"toss"});
  // The netmail in transit asked for files to be sent: status 2.
  ASSERT_EQ(r.status, 2) << r.output;
  EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
  EXPECT_FALSE(node.Exists("RESUME.QSP"));
  EXPECT_FALSE(node.Exists("SWAP.QSP"));
  for (const std::string& line :
       {"Processing 0000AAAA.PKT, " + std::to_string(first.size()) + " bytes, source 2:280/5.0",
        std::string("Msg from Kees de Vries to tEST sYSOP in ECHO.TWO"),
        std::string("Packed netmail from Kees de Vries to Someone Else"),
        std::string("Tossed    1 msg(s), area ECHO.ONE"),
        std::string("Tossed    1 msg(s), area NEW.AREA"),
        std::string("3 echomail msg(s) total tossed."),
        std::string("0 netmail msg(s) total tossed."), std::string("Toss complete.")}) {
    EXPECT_TRUE(Logged(node, line)) << line;
  }
  // The per-area lines go to the log only.
  EXPECT_EQ(r.output.find("Tossed "), std::string::npos);

  std::vector<Stored> one = ReadBase(node, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].to, "All");
  EXPECT_EQ(one[0].from, "Kees de Vries");
  EXPECT_EQ(one[0].subject, "About ECHO.ONE");
  EXPECT_EQ(one[0].msg_attr, 0x08);
  EXPECT_EQ(one[0].post_date, Packed(1995, 3, 5, 14, 7, 36));
  EXPECT_EQ(one[0].recv_date, Packed(2026, 12, 21, 14, 5, 9));
  EXPECT_EQ(one[0].text, StoredText(kBody));  // no AREA line, no SEEN-BY

  std::vector<Stored> two = ReadBase(node, 2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].msg_attr, 0);
  EXPECT_EQ(two[0].text, StoredText("For you"));
  // PERSONAL took the first free base number once base 2 had its files.
  std::vector<Stored> mine = ReadBase(node, 3);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].to, "tEST sYSOP");
  EXPECT_EQ(mine[0].text, "\r * Originally in ECHO.TWO\r\r" + StoredText("For you"));
  std::vector<Stored> fresh = ReadBase(node, 4);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].text, StoredText("First in a new area"));

  std::string area_cfg = node.Read("system/AREA.CFG");
  for (const char* line :
       {"Area       PERSONAL\r\n", "Area       NEW.AREA\r\n", "Uplink     2:280/5.0\r\n",
        "LocalAKA   2:280/5555.0\r\n", "Base       4\r\n"}) {
    EXPECT_NE(area_cfg.find(line), std::string::npos) << line;
  }
  // New areas: the table is compiled again and the GoldED file rewritten.
  EXPECT_NE(node.Read("goldarea.cfg").find("AREADEF NEW.AREA "), std::string::npos);

  // Packed netmail: the tosser's first file is 2.msg, attribute masked,
  // file attached among the bits masked off.
  std::string msg = node.Read("netmail/2.msg");
  ASSERT_EQ(msg.size(), 190u + 14u);
  EXPECT_EQ(msg.substr(0, 36), std::string("Kees de Vries") + std::string(23, '\0'));
  EXPECT_EQ(msg.substr(36, 12), "Someone Else");
  EXPECT_EQ(msg.substr(72, 7), std::string("Routed") + '\0');
  EXPECT_EQ(msg.substr(144, 20), std::string("05 Mar 95  14:07:36") + '\0');
  EXPECT_EQ(DecodeFixed16(&msg[166]), 1);    // destination node
  EXPECT_EQ(DecodeFixed16(&msg[168]), 5);    // origin node
  EXPECT_EQ(DecodeFixed16(&msg[172]), 280);  // origin net
  EXPECT_EQ(DecodeFixed16(&msg[174]), 280);  // destination net
  EXPECT_EQ(DecodeFixed16(&msg[186]), 0x7403);
  EXPECT_EQ(msg.substr(190), std::string("Netmail text\r") + '\0');

  // The short message again, now behind a different one and followed by the
  // end marker instead of another header: still a duplicate.
  node.Write("temp/0000BBBB.PKT", Packet({Echo("ECHO.ONE", "All", "Other news"), short_one}));
  r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "1 dupe(s) this packet."));
  EXPECT_TRUE(Logged(node, "1 dupe(s) total."));
  EXPECT_TRUE(Logged(node, "1 echomail msg(s) total tossed."));
  one = ReadBase(node, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].text, StoredText("Other news"));
  std::vector<Stored> dupes = ReadBase(node, 5);
  ASSERT_EQ(dupes.size(), 1u);
  EXPECT_EQ(dupes[0].text, "\r * Dupe in ECHO.ONE\r\r" + StoredText(kBody));
  EXPECT_EQ(dupes[0].msg_attr, 0x08);
  EXPECT_NE(node.Read("system/AREA.CFG").find("Area       DUPES\r\n"), std::string::npos);
}

TEST(Toss, PersonalCopyWithAreaKludge) {
  ScratchNode node;
  MakeNode(node, CrLf({"PERSONAL Test Sysop", "USEAREAKLUDGE YES"}));
  node.Write("system/AREA.CFG", AreaCfg());
  node.Write("temp/0000AAAA.PKT", Packet({Echo("ECHO.ONE", "TEST SYSOP", kBody)}));
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  // Base 2 belongs to ECHO.TWO, which has had no mail yet.
  std::vector<Stored> mine = ReadBase(node, 3);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].text, "AREA:ECHO.ONE\r" + StoredText(kBody));
}

TEST(Toss, NewAreaOfAPacketWithoutZonesGetsAWholeUplink) {
  struct Case {
    const char* label;
    int16_t zone_q, zone;
  } cases[] = {{"FTS-0001: the zone at 34 alone", 2, 0}, {"no zone at all: the node's own", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeNode(node);
    node.Write("system/AREA.CFG", AreaCfg());
    std::string bytes = Packet({Echo("NEW.AREA", "All", kBody)});
    platform::EncodeFixed16(&bytes[34], static_cast<uint16_t>(c.zone_q));
    platform::EncodeFixed16(&bytes[36], static_cast<uint16_t>(c.zone_q));
    platform::EncodeFixed16(&bytes[46], static_cast<uint16_t>(c.zone));
    platform::EncodeFixed16(&bytes[48], static_cast<uint16_t>(c.zone));
    node.Write("temp/0000AAAA.PKT", bytes);
    ASSERT_EQ(node.Run({"toss"}).status, 0);
    const std::string area_cfg = node.Read("system/AREA.CFG");
    EXPECT_NE(area_cfg.find("Uplink     2:280/5.0\r\n"), std::string::npos) << area_cfg;
    EXPECT_NE(area_cfg.find("LocalAKA   2:280/5555.0\r\n"), std::string::npos) << area_cfg;
  }
}

TEST(Toss, LongNamesKeepWhatTheirFieldsHold) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", AreaCfg());
  const std::string long_name(100, 'N');
  Msg netmail{"Someone", long_name, std::string(300, 'S'), "Text\r"};
  netmail.dest_node = 1;
  Msg echo = Echo("ECHO.ONE", std::string(90, 'T'), kBody);
  echo.subject = std::string(300, 'S');
  node.Write("temp/0000AAAA.PKT", Packet({netmail, echo}));
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_TRUE(Logged(node, "Packed netmail from " + std::string(36, 'N') + " to Someone"));
  std::string msg = node.Read("netmail/2.msg");
  ASSERT_EQ(msg.size(), 190u + 6u);
  EXPECT_EQ(msg.substr(0, 36), std::string(36, 'N'));  // from-name
  EXPECT_EQ(msg.substr(72, 72), std::string(72, 'S'));
  std::vector<Stored> one = ReadBase(node, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].to, std::string(35, 'T'));
  EXPECT_EQ(one[0].subject, std::string(71, 'S'));
  EXPECT_EQ(one[0].text, StoredText(kBody));
}

TEST(Toss, MoreThanOnePassOfPacketsLeavesNoneBehind) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", AreaCfg());
  const int packets = 501;  // one more than a pass lists
  for (int i = 0; i < packets; ++i) {
    std::string name = "0000" + std::to_string(1000 + i) + ".PKT";
    node.Write("temp/" + name, Packet({Echo("ECHO.ONE", "All", "Packet " + std::to_string(i))}));
  }
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_TRUE(Logged(node, std::to_string(packets) + " echomail msg(s) total tossed."));
  EXPECT_EQ(ReadBase(node, 1).size(), static_cast<size_t>(packets));
  EXPECT_TRUE(std::filesystem::is_empty(node.Path("temp")));
}

std::string WithType(uint16_t type) {
  std::string b;
  PutFixed16(&b, type);
  return b + std::string(32, '\0');  // the rest of a packed message header
}

TEST(Toss, DamagedPackets) {
  const Msg good = Echo("ECHO.ONE", "All", kBody);
  Msg no_cr = good;  // its CR lies beyond the 200-byte sample
  no_cr.text = "AREA:" + std::string(250, 'X') + "\r";
  Msg with_lf = good;
  with_lf.text = "AREA:ECHO\nONE\r" + kBody + "\r";
  Msg truncated = Echo("ECHO.ONE", "All", "Cut short");
  std::string truncated_packet = Packet({good, truncated}, false);
  truncated_packet.resize(truncated_packet.size() - 10);
  Msg netmail{"Someone", "Kees de Vries", "Routed", "Netmail text\r"};
  netmail.dest_node = 1;

  struct Case {
    const char* label;
    std::string packet;
    std::string line;  // the log line that reports it, "" for none
    bool kept_as_bad;
    size_t stored;  // messages in ECHO.ONE afterwards
  } cases[] = {
      {"unknown type first", Packet({}, false) + WithType(0x1234),
       "? Unrecognised message header type 1234h, after 0 msg(s) tossed.", true, 0},
      {"unknown type after one", Packet({good}, false) + WithType(0xBEEF),
       "? Unrecognised message header type BEEFh, after 1 msg(s) tossed.", true, 1},
      {"truncated last echomail", truncated_packet,
       "? Message text cut short by the end of the file, after 1 msg(s) tossed.", true, 1},
      {"ends after netmail without marker", Packet({good, netmail}, false),
       "? Unexpected end of file, after 1 msg(s) tossed.", true, 1},
      {"tag without CR", Packet({good, no_cr}),
       "? Damaged AREA line (no end of line), after 1 msg(s) tossed.", true, 1},
      {"tag with LF", Packet({good, with_lf}),
       "? Damaged AREA line (control character in tag), after 1 msg(s) tossed.", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeNode(node);
    node.Write("system/AREA.CFG", AreaCfg());
    node.Write("temp/0000AAAA.PKT", c.packet);
    RunResult r = node.Run({"toss"});
    ASSERT_EQ(r.status, c.kept_as_bad ? 2 : 0) << r.output;
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged(node, c.line));
    }
    EXPECT_EQ(Logged(node, "Renamed to " + node.Path("temp/0000AAAA.BAD")), c.kept_as_bad);
    if (c.kept_as_bad) {
      EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), c.packet);
    }
    EXPECT_EQ(ReadBase(node, 1).size(), c.stored);
    // Nothing from a damaged message reaches AREA.CFG.
    EXPECT_EQ(node.Read("system/AREA.CFG"), AreaCfg());
    // A second run does not toss the kept packet again.
    ASSERT_EQ(node.Run({"toss"}).status, 0);  // nothing new left for the sysop
    EXPECT_EQ(ReadBase(node, 1).size(), c.stored);
  }
}

class Bundles : public ::testing::Test {
 protected:
  void SetUp() override {
    QUASP_REQUIRE_TOOL("zip");
    QUASP_REQUIRE_TOOL("unzip");
    MakeNode(node, CrLf({"UNPACK unzip -o -j %S -d", "RUNBEFORETOSS touch RAN.FLG"}));
    node.Write("system/AREA.CFG", AreaCfg());
  }
  // A real zip bundle in INBOUND holding one packet with `body`.
  void Bundle(const std::string& name, const std::string& packet_name, const std::string& body) {
    node.Write("work/" + packet_name, Packet({Echo("ECHO.ONE", "All", body)}));
    std::string command = "cd '" + node.dir() + "' && zip -q -j work/bundle.zip work/" +
                          packet_name + " && rm work/" + packet_name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::rename(node.Path("work/bundle.zip"), node.Path("inbound/" + name));
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const Stored& s : ReadBase(node, 1)) texts.push_back(s.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  ScratchNode node;
};

TEST_F(Bundles, UnpacksDayCodedBundlesOnly) {
  Bundle("0A1F3C7E.TU0", "00000001.PKT", "From Tuesday");
  Bundle("0A1F3C7E.WE5", "00000002.PKT", "From Wednesday");
  node.Write("inbound/README.TXT", "not a bundle");
  node.Write("inbound/X.MON", "no digit at the end");
  std::string size = std::to_string(node.Read("inbound/0A1F3C7E.TU0").size());

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  // The log shows the host path of a Linux-form setting.
  EXPECT_TRUE(
      Logged(node, "Unpacking " + node.Path("inbound") + "/0A1F3C7E.TU0, " + size + " bytes."));
  EXPECT_TRUE(Logged(node, "Executing touch RAN.FLG"));
  EXPECT_TRUE(node.Exists("RAN.FLG"));
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU0"));
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.WE5"));
  EXPECT_TRUE(node.Exists("inbound/README.TXT"));
  EXPECT_TRUE(node.Exists("inbound/X.MON"));
  EXPECT_FALSE(node.Exists("SWAP.QSP"));
  EXPECT_NE(r.output.find("Swapping ... "), std::string::npos);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{StoredText("From Tuesday"), StoredText("From Wednesday")}));
}

TEST_F(Bundles, NameWithShellMetacharactersRunsOnlyTheUnpacker) {
  Bundle("0A$(touch PWNED)1.TU0", "00000001.PKT", "Dollar");
  Bundle("0A'1;touch PWNED2'.SA2", "00000002.PKT", "Quote");
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_FALSE(node.Exists("PWNED"));
  EXPECT_FALSE(node.Exists("inbound/PWNED"));
  EXPECT_FALSE(node.Exists("PWNED2"));
  EXPECT_FALSE(node.Exists("inbound/PWNED2'"));
  EXPECT_EQ(Texts(), (std::vector<std::string>{StoredText("Dollar"), StoredText("Quote")}));
}

// What /bin/sh says about a program it cannot find ("sh: 1: X: not found").
std::string ShellSays(const std::string& program) {
  std::string said;
  if (FILE* p = popen(("sh -c '" + program + "' 2>&1").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) said += buf;
    pclose(p);
  }
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

// A bundle that gives no packets: the unpacker's status and its own last
// words are logged, the run ends with status 2 (input left for the sysop),
// and after the third failing run the bundle is set aside as .BAD.
TEST(UnpackFailures, LoggedKeptAndSetAsideAfterThreeRuns) {
  struct Case {
    const char* name;
    const char* unpack;     // the UNPACK setting
    const char* tool;       // the unpacker the case needs, or nullptr
    std::string bundle;     // the bundle's bytes
    int status;             // the unpacker's exit status
    std::string last_line;  // the last line of its output, %B the bundle's host path
  } cases[] = {
      {"missing program", "nosuchunzip -o -j %S -d", nullptr, "PK whatever", 127,
       ShellSays("nosuchunzip")},
      {"not a zip", "unzip -o -j %S -d", "unzip", "this is no zip file", 9,
       "        %B.zip, and cannot find %B.ZIP, period."},
      {"0 bytes", "unzip -o -j %S -d", "unzip", "", 9,
       "        %B.zip, and cannot find %B.ZIP, period."},
  };
  // The cases that need no unpacker run even where unzip is missing.
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tool != nullptr && !MissingToolReason(c.tool).empty()) {
      skipped = MissingToolReason(c.tool);
      continue;
    }
    ScratchNode node;
    MakeNode(node, CrLf({std::string("UNPACK ") + c.unpack, "RUNBEFORETOSS touch RAN.FLG"}));
    node.Write("system/AREA.CFG", AreaCfg());
    node.Write("inbound/0A1F3C7E.FR1", c.bundle);
    const std::string bundle = node.Path("inbound/0A1F3C7E.FR1");
    std::string last_line = c.last_line;
    for (size_t at; (at = last_line.find("%B")) != std::string::npos;)
      last_line.replace(at, 2, bundle);
    std::string command = c.unpack;
    command.replace(command.find("%S"), 2, "'" + bundle + "'");
    command += " '" + node.Path("temp") + "/UNPACKED/'";  // the staging directory

    for (int run = 1; run <= 3; ++run) {
      node.Write("QUASP.LOG", "");
      RunResult r = node.Run({"toss"});
      EXPECT_EQ(r.status, 2) << "run " << run << "\n" << r.output;
      std::vector<std::string> log = node.LogTexts();
      auto at = std::find(
          log.begin(), log.end(),
          "? UNPACK failed with exit status " + std::to_string(c.status) + ": " + command);
      ASSERT_NE(at, log.end()) << "run " << run << "\n" << node.Read("QUASP.LOG");
      auto error =
          std::find(at, log.end(), "? Error unpacking, or no *.PKT files present in bundle.");
      ASSERT_NE(error, log.end());
      // The program's own last words come just before the error line.
      EXPECT_EQ(*(error - 1), "  " + last_line) << "run " << run;
      EXPECT_FALSE(Logged(node, "Executing touch RAN.FLG"));
      if (run < 3) {
        EXPECT_EQ(*(error + 1), "? Bundle " + bundle + " kept in INBOUND; failed runs: " +
                                    std::to_string(run) + " of 3");
        EXPECT_EQ(node.Read("inbound/0A1F3C7E.FR1"), c.bundle);
      } else {
        EXPECT_EQ(*(error + 1),
                  "? Bundle failed to unpack in 3 runs; renamed to " + bundle + ".BAD");
        EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.FR1"));
        EXPECT_EQ(node.Read("inbound/0A1F3C7E.FR1.BAD"), c.bundle);
        EXPECT_FALSE(node.Exists("UNPACK.QSP"));
      }
    }
    // Set aside, it is no longer tried: a clean run.
    RunResult after = node.Run({"toss"});
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.find("Unpacking"), std::string::npos);
  }
  if (!skipped.empty()) {
    if (ToolsRequired()) FAIL() << skipped;
    GTEST_SKIP() << skipped;
  }
}

// RUNBEFORETOSS goes through the same report as the unpacker: its status
// and its own words are logged, and the toss goes on. The "unpacker" here
// copies the bundle, a bare packet, into TEMP, so no archiver is needed.
TEST(UnpackFailures, FailingRunBeforeTossIsLogged) {
  ScratchNode node;
  MakeNode(node, CrLf({"UNPACK sh -c 'cp \"$0\" \"$1/IN.PKT\"' %S",
                       "RUNBEFORETOSS echo the hook says no; exit 3"}));
  node.Write("system/AREA.CFG", AreaCfg());
  node.Write("inbound/0A1F3C7E.SU1", Packet({Echo("ECHO.ONE", "All", "Still tossed")}));
  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> log = node.LogTexts();
  auto at = std::find(log.begin(), log.end(),
                      "? RUNBEFORETOSS failed with exit status 3: echo the hook says no; exit 3");
  ASSERT_NE(at, log.end()) << node.Read("QUASP.LOG");
  EXPECT_EQ(*(at + 1), "  the hook says no");
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.SU1"));
  ASSERT_EQ(ReadBase(node, 1).size(), 1u);
}

// A packet the mailer left in INBOUND (binkd does) is moved to TEMP and
// tossed with the rest, oldest first.
TEST(InboundPackets, MovedToTempAndTossedInArrivalOrder) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", AreaCfg());
  node.Write("inbound/0000BBBB.PKT", Packet({Echo("ECHO.ONE", "All", "Arrived first")}));
  node.Write("inbound/0000AAAA.pkt", Packet({Echo("ECHO.ONE", "All", "Arrived later")}));
  node.Touch("inbound/0000BBBB.PKT", 1700000000);
  node.Touch("inbound/0000AAAA.pkt", 1700000100);
  const std::string size = std::to_string(node.Read("inbound/0000BBBB.PKT").size());

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "Packet " + node.Path("inbound/0000BBBB.PKT") + ", " + size +
                               " bytes, moved to TEMP for tossing."));
  EXPECT_TRUE(Logged(node, "Packet " + node.Path("inbound/0000AAAA.pkt") + ", " + size +
                               " bytes, moved to TEMP for tossing."));
  EXPECT_FALSE(node.Exists("inbound/0000BBBB.PKT"));
  EXPECT_FALSE(node.Exists("temp/0000BBBB.PKT"));
  std::vector<Stored> stored = ReadBase(node, 1);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].text, StoredText("Arrived first"));
  EXPECT_EQ(stored[1].text, StoredText("Arrived later"));
}

// Without an INBOUND setting the working directory stands in for it, and
// its packets are the scanner's outbound ones: they are never tossed.
TEST(InboundPackets, WorkingDirectoryPacketsAreNotTaken) {
  ScratchNode node;
  MakeNode(node);
  std::string cfg = node.Read("QUASP.CFG");
  const std::string line = "INBOUND " + node.dir() + "/inbound\r\n";
  cfg.erase(cfg.find(line), line.size());
  node.Write("QUASP.CFG", cfg);
  node.Write("system/AREA.CFG", AreaCfg());
  const std::string outbound = Packet({Echo("ECHO.ONE", "All", "Going out")});
  node.Write("21A0B0C0.PKT", outbound);
  // The bundler at start-up finds it and, with no PACK set, leaves it (2).
  ASSERT_EQ(node.Run({"toss"}).status, 2);
  EXPECT_EQ(node.Read("21A0B0C0.PKT"), outbound);
  EXPECT_TRUE(ReadBase(node, 1).empty());
}

// An ARC bundle, made and opened with the real arc. arc extracts into the
// current directory, so the UNPACK line changes into the TEMP directory that
// the toss appends last.
TEST(ArcBundles, UnpackedWithArc) {
  QUASP_REQUIRE_TOOL("arc");
  ScratchNode node;
  MakeNode(node, CrLf({"UNPACK sh -c 'cd \"$1\" && arc x \"$0\"' %S"}));
  node.Write("system/AREA.CFG", AreaCfg());
  node.Write("work/00000001.PKT", Packet({Echo("ECHO.ONE", "All", "Packed by arc")}));
  std::string command = "cd '" + node.dir() + "/work' && arc a bundle.arc 00000001.PKT >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::rename(node.Path("work/bundle.arc"), node.Path("inbound/0A1F3C7E.MO3"));

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.MO3"));
  std::vector<Stored> stored = ReadBase(node, 1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text, StoredText("Packed by arc"));
}

}  // namespace
}  // namespace quasp::test_support
