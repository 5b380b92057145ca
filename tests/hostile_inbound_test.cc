// What strangers put in INBOUND, end to end: file names the mailer took from
// the sender and bundles whose members come out under directories. None of
// it reaches outside the node; the rest of the mail is tossed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "fido/packet.h"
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
  for (const std::string& body : bodies) writer.AddEcho("ECHO.ONE", "All", "Kees", body, body + "\r");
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
  for (const char* shown : {"..\\system\\VICTIM.PKT", "x\\y.PKT", "\\abs\\X.PKT", "A?.pkt",
                            "x\\0A1F3C7E.WE1"}) {
    EXPECT_TRUE(LoggedStartingWith(node, std::string("? Unsafe name ") + shown +
                                             " in INBOUND, renamed to UNSAFE"))
        << shown;
  }
  EXPECT_TRUE(LoggedStartingWith(node, "? Not a file: DIR.PKT in INBOUND, renamed to UNSAFE"));
  EXPECT_TRUE(Logged(node, "? Symbolic link LINK.PKT in INBOUND removed."));
  EXPECT_TRUE(Logged(node, "? Symbolic link 0A1F3C7E.TH1 in INBOUND removed."));
  // Set aside as they came, under names of INBOUND's own.
  const std::multiset<std::string> expected = {
      EchoPacket({"Dot dot"}), EchoPacket({"Backslash"}), EchoPacket({"Absolute"}),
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

}  // namespace
}  // namespace quasp::test_support
