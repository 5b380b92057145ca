// What strangers put in INBOUND, end to end: file names the mailer took from
// the sender, bundles whose members come out under directories, echomail
// tagged for the system's own areas, and netmail that asks the node to send
// or fetch a file. None of it reaches outside the node or is stored where
// the system keeps its own mail; the rest of the mail is tossed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scan_support.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

std::string EchoPacket(const std::vector<std::string>& bodies) {
  fido::PacketWriter writer = UplinkPacket();
  for (const std::string& body : bodies)
    writer.AddEcho("ECHO.ONE", "All", "Kees", body, body + "\r");
  return writer.Bytes();
}

std::vector<std::string> SortedTexts(const ScratchNode& node, int base) {
  std::vector<std::string> texts = BaseTexts(node, base);
  std::sort(texts.begin(), texts.end());
  return texts;
}

bool LoggedStartingWith(const ScratchNode& node, const std::string& prefix) {
  for (const std::string& line : node.LogTexts()) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The entries of a directory of the node: a file by its bytes, a directory
// as "<dir>", a link as "<link>".
std::multiset<std::string> Entries(const ScratchNode& node, const std::string& dir,
                                   const std::string& prefix) {
  std::multiset<std::string> found;
  for (const auto& e : fs::directory_iterator(node.Path(dir))) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    found.insert(e.is_symlink()     ? "<link>"
                 : e.is_directory() ? "<dir>"
                                    : node.Read(dir + "/" + name));
  }
  return found;
}

// A zip of the node's directory `dir` (its tree as it is, links as links),
// put in INBOUND as `bundle`.
void ZipInto(ScratchNode& node, const std::string& dir, const std::string& bundle) {
  const std::string zip = "cd '" + node.Path(dir) + "' && zip -q -y -r ../bundle.zip .";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
  fs::rename(node.Path("bundle.zip"), node.Path("inbound/" + bundle));
}

// Names the mailer took from the sender: ones the path resolver would take
// out of INBOUND (..\system\ reaches SYSTEM; x\y and \abs\ once
// stopped every run with error 76, so the bundle behind them was never
// unpacked), a control character, a link to a file of the node, a
// directory, and a bundle name with a backslash. Each is set aside in
// INBOUND by its own bytes; the sound packet and bundle beside them are
// tossed, and nothing outside INBOUND changes.
TEST(HostileInbound, NamesFromTheMailerAreSetAsideAndTheRestIsTossed) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeTossNode(node, CrLf({"UNPACK unzip -o -j %S -d"}));
  const std::string victim = EchoPacket({"Victim"});
  node.Write("system/VICTIM.PKT", victim);
  node.Write("inbound/..\\system\\VICTIM.PKT", EchoPacket({"Dot dot"}));
  node.Write("inbound/x\\y.PKT", EchoPacket({"Backslash"}));
  node.Write("inbound/\\abs\\X.PKT", EchoPacket({"Absolute"}));
  node.Write("inbound/A\x01.pkt", EchoPacket({"Control"}));
  node.Write("inbound/x\\0A1F3C7E.WE1", "a bundle name with a backslash");
  node.MakeDir("inbound/DIR.PKT");
  fs::create_symlink(node.Path("system/VICTIM.PKT"), node.Path("inbound/LINK.PKT"));
  fs::create_symlink(node.Path("system/VICTIM.PKT"), node.Path("inbound/0A1F3C7E.TH1"));
  node.Write("inbound/SOUND.PKT", EchoPacket({"Sound packet"}));
  node.MakeDir("work");
  node.Write("work/00000001.PKT", EchoPacket({"Sound bundle"}));
  ZipInto(node, "work", "0A1F3C7E.TU0");

  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(node.Read("system/VICTIM.PKT"), victim);
  EXPECT_EQ(SortedTexts(node, 1), (std::vector<std::string>{"Sound bundle\r", "Sound packet\r"}));
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU0"));
  for (const char* shown :
       {"..\\system\\VICTIM.PKT", "x\\y.PKT", "\\abs\\X.PKT", "A?.pkt", "x\\0A1F3C7E.WE1"}) {
    EXPECT_TRUE(LoggedStartingWith(
        node, std::string("? Unsafe name ") + shown + " in INBOUND, renamed to UNSAFE"))
        << shown;
  }
  EXPECT_TRUE(LoggedStartingWith(node, "? Not a file: DIR.PKT in INBOUND, renamed to UNSAFE"));
  EXPECT_TRUE(Logged(node, "? Symbolic link LINK.PKT in INBOUND removed."));
  EXPECT_TRUE(Logged(node, "? Symbolic link 0A1F3C7E.TH1 in INBOUND removed."));
  // Set aside as they came, under names of INBOUND's own.
  const std::multiset<std::string> expected = {
      EchoPacket({"Dot dot"}), EchoPacket({"Backslash"}),        EchoPacket({"Absolute"}),
      EchoPacket({"Control"}), "a bundle name with a backslash", "<dir>"};
  EXPECT_EQ(Entries(node, "inbound", "UNSAFE"), expected);
  EXPECT_EQ(Entries(node, "inbound", ""), expected);

  // The next run finds nothing left to do.
  r = node.Run({"toss"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(node.Read("system/VICTIM.PKT"), victim);
  EXPECT_EQ(Entries(node, "inbound", ""), expected);
}

// An UNPACK that keeps the members' directories (unzip without -j): the
// packets below them are tossed, two of one name both, a bundle with only
// such a packet included, and the bundles go. A directory link in a bundle
// is not followed: the packet it points at stays where it is. What came
// besides packets waits in TEMP; the directories emptied of their packets
// do not.
TEST(HostileInbound, PacketsUnderDirectoriesOfABundleAreTossed) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeTossNode(node, CrLf({"UNPACK unzip -o %S -d"}));
  const std::string outside = EchoPacket({"Outside"});
  node.Write("outside/STOLEN.PKT", outside);
  node.Write("work/TOP.PKT", EchoPacket({"Top"}));
  node.Write("work/dir/A.PKT", EchoPacket({"Under dir"}));
  node.Write("work/dir/sub/B.pkt", EchoPacket({"Under dir/sub"}));
  node.Write("work/other/A.PKT", EchoPacket({"Same name, other dir"}));
  node.Write("work/docs/README.TXT", "read me");
  fs::create_symlink(node.Path("outside"), node.Path("work/linked"));
  ZipInto(node, "work", "0A1F3C7E.TU0");
  fs::remove_all(node.Path("work"));
  node.Write("work/only/C.PKT", EchoPacket({"Only member, under a directory"}));
  ZipInto(node, "work", "0A1F3C7E.TU1");

  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(SortedTexts(node, 1),
            (std::vector<std::string>{"Only member, under a directory\r", "Same name, other dir\r",
                                      "Top\r", "Under dir\r", "Under dir/sub\r"}));
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU0"));
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU1"));
  EXPECT_EQ(node.Read("outside/STOLEN.PKT"), outside);
  EXPECT_EQ(node.Read("temp/docs/README.TXT"), "read me");
  for (const char* gone : {"temp/dir", "temp/other", "temp/only", "temp/UNPACKED", "BUNDLE.QSP"}) {
    EXPECT_FALSE(node.Exists(gone)) << gone;
  }
}

// Run killed at any call, or stopped by a full disk, while such bundles are
// unpacked and tossed, then run again: every packet below a directory is
// tossed once, the two of one name both, nothing is left to toss again.
void SetUpNestedBundle(ScratchNode& node) {
  MakeTossNode(node, CrLf({"UNPACK tar -xf %S -C"}));
  ScratchNode maker;
  maker.Write("d1/X.PKT", EchoPacket({"d1 one", "d1 two"}));
  maker.Write("d1/deep/Y.PKT", EchoPacket({"deep"}));
  maker.Write("d2/X.PKT", EchoPacket({"d2"}));
  maker.Write("TOP.PKT", EchoPacket({"top"}));
  ShellOutput("tar -cf bundle.tar TOP.PKT d1 d2", maker.dir());
  node.Write("inbound/0A1F3C7E.TU0", maker.Read("bundle.tar"));
}

std::string CheckNestedBundle(const ScratchNode& node, const RunResult& rerun) {
  if (rerun.status != 0) return "rerun ended with status " + std::to_string(rerun.status);
  const std::vector<std::string> expected = {"d1 one\r", "d1 two\r", "d2\r", "deep\r", "top\r"};
  if (SortedTexts(node, 1) != expected) {
    std::string got;
    for (const std::string& t : BaseTexts(node, 1)) got += "[" + t + "]";
    return "ECHO.ONE holds " + got;
  }
  if (!BaseTexts(node, 3).empty()) return "messages in DUPES";
  if (node.Exists("inbound/0A1F3C7E.TU0")) return "bundle left";
  for (const char* gone : {"BUNDLE.QSP", "RESUME.QSP", "temp/UNPACKED"}) {
    if (node.Exists(gone)) return std::string(gone) + " left";
  }
  for (const auto& e : fs::recursive_directory_iterator(node.Path("temp"))) {
    return "left in TEMP: " + e.path().filename().string();
  }
  return "";
}

SweepScenario NestedBundleScenario() {
  return {"nested bundle", SetUpNestedBundle, {"toss"}, {}, CheckNestedBundle, ""};
}

TEST(HostileInboundCrashSweep, NestedBundleKilledAnywhere) {
  QUASP_REQUIRE_TOOL("tar");
  ScratchNode clean;
  SetUpNestedBundle(clean);
  RunResult first = clean.Run({"toss"});
  ASSERT_EQ(CheckNestedBundle(clean, first), "") << first.output;
  for (Fault fault : {Fault::kKill, Fault::kDiskFull}) {
    const SweepScenario scenario = NestedBundleScenario();
    const long calls = CountCalls(scenario);
    SweepResult r = Sweep(scenario, fault, SweepStride(calls, 80));
    std::string failures;
    for (const std::string& f : r.failures) failures += "\n  " + f;
    const char* kind = fault == Fault::kKill ? "kill" : "disk full";
    EXPECT_EQ(r.broken, 0) << kind << ": " << r.broken << " of " << r.points << " points broken"
                           << failures;
    std::cout << "[ sweep    ] nested bundle " << kind << ": " << r.points << " points over "
              << r.calls << " calls, " << r.broken << " broken\n";
  }
}

// Echomail tagged for one of the system's own areas (a netmail area, also
// configured, PERSONAL, DUPES, a local area) is kept in DUPES once, with a
// line naming the tag, instead of planting netmail or "personal" mail; the
// packet goes on and is deleted. Tossed again, each is a duplicate.
TEST(HostileInbound, EchomailForSpecialAreasIsKeptInDupesOnce) {
  ScratchNode node;
  MakeTossNode(node, CrLf({"PERSONAL Test Sysop"}),
               CrLf({"AREA ECHO.ONE", "BASE 1", "AREA NETMAIL_2:280/5555", "BASE 2"}));
  const std::string area_cfg = node.Read("system/AREA.CFG");
  const std::vector<std::string> tags = {
      "NETMAIL_2:280/5", "NETMAIL_2:280/5555", " netmail_2:280/5555", "PERSONAL",
      "DUPES",           "LOCAL_CHAT"};
  fido::PacketWriter writer = UplinkPacket();
  for (const std::string& tag : tags) writer.AddEcho(tag, "Test Sysop", "Kees", tag, "Planted\r");
  writer.AddEcho("ECHO.ONE", "All", "Kees", "Real", "Real echomail\r");
  const std::string packet = writer.Bytes();
  node.Write("temp/0000AAAA.PKT", packet);

  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
  EXPECT_FALSE(node.Exists("temp/0000AAAA.BAD"));
  EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"Real echomail\r"});
  EXPECT_TRUE(BaseTexts(node, 2).empty()) << "the configured netmail area";
  // DUPES took the first free base; no other area was made.
  std::vector<std::string> expected;
  for (const std::string& tag : tags) {
    expected.push_back("\r * Echomail for special area " + tag + "\r\rPlanted\r");
  }
  EXPECT_EQ(BaseTexts(node, 3), expected);
  EXPECT_EQ(node.Read("system/AREA.CFG").substr(0, area_cfg.size()), area_cfg);
  EXPECT_EQ(node.Read("system/AREA.CFG").find("Area       ", area_cfg.size()),
            node.Read("system/AREA.CFG").find("Area       DUPES"));
  EXPECT_EQ(node.Read("system/AREA.CFG").find("Area       ", area_cfg.size() + 10),
            std::string::npos);
  for (const char* shown :
       {"NETMAIL_2:280/5", "NETMAIL_2:280/5555", "PERSONAL", "DUPES", "LOCAL_CHAT"}) {
    EXPECT_TRUE(
        Logged(node, std::string("? Echomail for special area ") + shown + " stored in DUPES"))
        << shown;
  }
  EXPECT_FALSE(LoggedStartingWith(node, "Msg from Kees to Test Sysop"));
  EXPECT_TRUE(Logged(node, "7 echomail msg(s) total tossed."));
  EXPECT_TRUE(Logged(node, "0 netmail msg(s) total tossed."));

  // The same packet again: every message a duplicate, in DUPES once more.
  node.Write("temp/0000AAAA.PKT", packet);
  r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Logged(node, "7 dupe(s) this packet."));
  const std::vector<std::string> dupes = BaseTexts(node, 3);
  ASSERT_EQ(dupes.size(), 2 * tags.size() + 1);
  EXPECT_EQ(dupes[tags.size()], "\r * Dupe in " + tags[0] + "\r\rPlanted\r");
  EXPECT_EQ(dupes.back(), "\r * Dupe in ECHO.ONE\r\rReal echomail\r");
  EXPECT_EQ(BaseTexts(node, 1).size(), 1u);
}

// Netmail that asks for a file to be sent (file attached: the subject names
// a file of the node) or fetched (file and update request): in transit it
// goes on as *.MSG without those bits and the sysop hears of it; for the
// node, from a packet or a *.MSG the mailer left, it reaches the netmail
// base without them, quietly. Crash and private stay.
TEST(HostileInbound, NetmailNeverAsksTheMailerToSendAFile) {
  constexpr uint16_t kAsks = 0x0010 | 0x0800 | 0x8000;  // file, request, update request
  constexpr uint16_t kKept = 0x0001 | 0x0002;           // private, crash
  struct Case {
    const char* label;
    int16_t dest_node;
    bool as_file;  // a *.MSG in NETMAIL rather than packed in a packet
  } cases[] = {
      {"in transit", 1, false}, {"for the node", 5555, false}, {"a file for the node", 5555, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeTossNode(node);
    fido::PackedMessage netmail;
    netmail.header.orig_net = netmail.header.dest_net = 280;
    netmail.header.orig_node = 5;
    netmail.header.dest_node = c.dest_node;
    netmail.header.attribute = kAsks | kKept;
    netmail.header.date = std::string("05 Mar 95  14:07:36") + '\0';
    netmail.to = "Sysop";
    netmail.from = "Stranger";
    netmail.subject = "/etc/shadow";
    netmail.text = "Send it along\r";
    if (c.as_file) {
      fido::StoredMessageHeader stored;
      stored.from_name = netmail.from;
      stored.to_name = netmail.to;
      stored.subject = netmail.subject;
      stored.date = netmail.header.date;
      stored.orig_net = stored.dest_net = 280;
      stored.orig_node = 5;
      stored.dest_node = c.dest_node;
      stored.attribute = kAsks | kKept;
      char header[fido::kStoredHeaderSize];
      fido::EncodeStoredHeader(stored, header);
      node.Write("netmail/7.MSG", std::string(header, sizeof header) + netmail.text + '\0');
    } else {
      fido::PacketWriter writer = UplinkPacket();
      writer.Add(netmail);
      node.Write("temp/0000AAAA.PKT", writer.Bytes());
    }
    RunResult r = node.Run({"toss"});
    const bool transit = c.dest_node != 5555;
    EXPECT_EQ(r.status, transit ? 2 : 0) << r.output;
    EXPECT_EQ(Logged(node, "? File attach/request cleared on netmail in transit to 280/1"),
              transit);
    if (transit) {
      const std::string msg = node.Read("netmail/2.msg");
      ASSERT_GE(msg.size(), 190u);
      EXPECT_EQ(platform::DecodeFixed16(&msg[186]), kKept);
      EXPECT_EQ(msg.substr(72, 12), std::string("/etc/shadow") + '\0');
    } else {
      EXPECT_TRUE(Logged(node, "1 netmail msg(s) total tossed.")) << r.output;
      std::vector<RawRead> base = ReadBase(node, 3);  // NETMAIL_2:280/5555
      ASSERT_EQ(base.size(), 1u);
      EXPECT_EQ(base[0].subject, "/etc/shadow");
      EXPECT_EQ(base[0].net_attr, 0x08) << "crash alone";
      EXPECT_TRUE(fs::is_empty(node.Path("netmail")));
    }
  }
}

}  // namespace
}  // namespace quasp::test_support
