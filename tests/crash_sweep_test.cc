// A toss killed before any file-changing call, or cut off by a full disk
// from any call on, followed by a run with room: every message is tossed
// exactly once. The toss brings two waiting packets (made durable together,
// the first set aside until then) and a bundle, a new area, a message for the
// sysop (PERSONAL), a duplicate, packed netmail for the node and for another
// node, a packed netmail that comes twice, and a netmail file to import.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "fido/string_hash.h"
#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;
using platform::DecodeFixed32;

constexpr const char* kSysop = "Test Sysop";

struct TossFixture {
  int first_packet = 55;  // crosses one checkpoint
  int bundled_packet = 12;
  int second_packet = 4;  // tossed in the same pass as the first
};

TossFixture Size() {
  TossFixture f;
  if (FullSweep()) {
    f.first_packet = 120;
    f.bundled_packet = 60;
  }
  return f;
}

std::string Subject(int packet, int i) {
  return "P" + std::to_string(packet) + " M" + std::to_string(i);
}

// Echomail of packet p: ECHO.ONE and ECHO.TWO in turn; message 3 is for the
// sysop. The first packet brings netmail for another node after its first
// checkpoint. The second packet brings packed netmail for the node, which
// the bundled packet brings again (a duplicate), with NEW.AREA and a copy of
// packet 1's message 2 (a duplicate).
std::string EchoPacket(int p, int count) {
  fido::PacketWriter writer(From5());
  for (int i = 1; i <= count; ++i) {
    std::string tag = i % 2 ? "ECHO.ONE" : "ECHO.TWO";
    if (p == 2 && i % 4 == 0) tag = "NEW.AREA";
    writer.AddEcho(tag, i == 3 ? kSysop : "All", "Kees", Subject(p, i),
                   "Body of " + Subject(p, i) + "\r");
    if (p == 1 && i == 52) writer.Add(PackedNetmail("Transit netmail", 1));
    if ((p == 2 && i == 5) || (p == 3 && i == 2)) {
      if (p == 2) {
        writer.AddEcho("ECHO.TWO", "All", "Kees", Subject(1, 2), "Body of " + Subject(1, 2) + "\r");
      }
      writer.Add(PackedNetmail("Packed netmail", 5555));
    }
  }
  return writer.Bytes();
}

const std::string& Bundle() {
  static const std::string bytes = [] {
    ScratchNode maker;
    maker.Write("00000002.PKT", EchoPacket(2, Size().bundled_packet));
    ShellOutput("tar -cf bundle.tar 00000002.PKT", maker.dir());
    return maker.Read("bundle.tar");
  }();
  return bytes;
}

void SetUpToss(ScratchNode& node) {
  node.WriteStandardConfig("UNPACK tar -xf %S -C\r\nPERSONAL " + std::string(kSysop) + "\r\n");
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}));
  node.Write("temp/00000001.PKT", EchoPacket(1, Size().first_packet));
  node.Write("temp/00000003.PKT", EchoPacket(3, Size().second_packet));
  // The first packet is the older one: it is tossed first.
  fs::last_write_time(
      node.Path("temp/00000001.PKT"),
      fs::last_write_time(node.Path("temp/00000003.PKT")) - std::chrono::seconds(5));
  node.Write("inbound/0A1F3C7E.TU0", Bundle());
  node.Write("netmail/5.MSG", NetmailFile());
}

std::string UpperTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// AREA.CFG's tags with their base numbers, in order.
std::vector<std::pair<std::string, int>> AreaList(const ScratchNode& node) {
  std::vector<std::pair<std::string, int>> areas;
  std::istringstream in(node.Read("system/AREA.CFG"));
  for (std::string line; std::getline(in, line);) {
    std::string word = UpperTrim(line.substr(0, line.find(' ')));
    std::string value = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' '));
    value.erase(0, value.find_first_not_of(' '));
    value = UpperTrim(value);
    if (word == "AREA") areas.emplace_back(value, 0);
    if (word == "BASE" && !areas.empty()) areas.back().second = std::stoi(value);
  }
  return areas;
}

std::string Digits3(int n) {
  std::string d = "00" + std::to_string(n);
  return d.substr(d.size() - 3);
}

// The subjects of base n's messages; "" when the base is sound, else why
// not: whole records, each text where the previous one ended, ended by a
// NUL, and no text after the last one.
std::string ReadBase(const ScratchNode& node, int n, std::vector<std::string>* subjects) {
  std::string dir = "msgbase/AREA" + std::to_string((n - 1) / 100 + 1) + "/";
  std::string headers = node.Read(dir + "MSGH" + Digits3(n) + ".BBS");
  std::string texts = node.Read(dir + "MSGT" + Digits3(n) + ".BBS");
  if (headers.size() % 186 != 0) return "base " + std::to_string(n) + ": a partial header";
  uint64_t end = 0;
  for (size_t off = 0; off < headers.size(); off += 186) {
    uint64_t start = DecodeFixed32(&headers[off + 4]);
    uint64_t length = DecodeFixed32(&headers[off + 8]);
    if (start != end || start + length > texts.size()) {
      return "base " + std::to_string(n) + ": text of message " + std::to_string(off / 186 + 1) +
             " not where the last ended";
    }
    end = start + length;
    if (length == 0 || texts[end - 1] != '\0') {
      if (end >= texts.size() || texts[end] != '\0')
        return "base " + std::to_string(n) + ": no NUL";
      end += 1;
    }
    subjects->push_back(std::string(&headers[off + 114], static_cast<uint8_t>(headers[off + 113])));
  }
  if (end != texts.size()) return "base " + std::to_string(n) + ": text without a header";
  return "";
}

std::string LeftoverFiles(const ScratchNode& node) {
  for (const auto& e : fs::recursive_directory_iterator(node.dir())) {
    std::string name = e.path().filename().string();
    std::string upper = UpperTrim(name);
    std::string ext = upper.size() > 4 ? upper.substr(upper.size() - 4) : "";
    if (ext == ".$$$" || ext == ".PKT" || ext == ".BAD" || ext == ".TSD" || upper == "RESUME.QSP" ||
        upper == "COMMIT.QSP" || upper == "SWAP.QSP" || upper == "LINK.$$$" ||
        upper == "0A1F3C7E.TU0") {
      return "left behind: " + e.path().string().substr(node.dir().size() + 1);
    }
  }
  return "";
}

std::string CheckToss(const ScratchNode& node, const RunResult& rerun) {
  if (rerun.status != 0) return "rerun ended with status " + std::to_string(rerun.status);
  if (std::string why = LeftoverFiles(node); !why.empty()) return why;
  const TossFixture size = Size();

  std::map<std::string, std::vector<std::string>> in_area;
  std::set<std::string> tags;
  for (const auto& [tag, base] : AreaList(node)) {
    if (!tags.insert(tag).second) return "AREA.CFG lists " + tag + " twice";
    if (std::string why = ReadBase(node, base, &in_area[tag]); !why.empty()) return why;
  }
  auto count = [&](const std::string& tag, const std::string& subject) {
    const std::vector<std::string>& s = in_area[tag];
    return std::count(s.begin(), s.end(), subject);
  };
  int echomail = 0;
  for (int p : {1, 2, 3}) {
    const int messages = p == 1   ? size.first_packet
                         : p == 2 ? size.bundled_packet
                                  : size.second_packet;
    for (int i = 1; i <= messages; ++i) {
      std::string tag = i % 2 ? "ECHO.ONE" : "ECHO.TWO";
      if (p == 2 && i % 4 == 0) tag = "NEW.AREA";
      std::string subject = Subject(p, i);
      ++echomail;
      if (count(tag, subject) != 1) {
        return subject + " is " + std::to_string(count(tag, subject)) + " times in " + tag;
      }
      long dupes = count("DUPES", subject);
      if (dupes != (p == 1 && i == 2 ? 1 : 0)) {
        return subject + " is " + std::to_string(dupes) + " times in DUPES";
      }
    }
  }
  for (int p : {1, 2, 3}) {
    if (count("PERSONAL", Subject(p, 3)) != 1) return "PERSONAL copy not there once";
  }
  // Netmail: in a base, or still a file for the mailer, once each.
  std::map<std::string, int> netmail;
  for (const auto& [tag, subjects] : in_area) {
    if (tag.rfind("NETMAIL_", 0) == 0) {
      for (const std::string& s : subjects) netmail[s] += 1;
    }
  }
  for (const auto& e : fs::directory_iterator(node.Path("netmail"))) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string head(190, '\0');
    in.read(head.data(), 190);
    netmail[std::string(head.c_str() + 72)] += 1;
  }
  for (const char* s : {"Packed netmail", "Transit netmail", "Netmail file"}) {
    if (netmail[s] != 1) return std::string(s) + " stored " + std::to_string(netmail[s]) + " times";
  }
  if (count("DUPES", "Packed netmail") != 1) return "the netmail's second copy not once in DUPES";
  // No dupe key without its message: one for each echomail and packed netmail.
  size_t keys = node.Read("system/MSGIDFST.QSP").size() / 2;
  if (keys != static_cast<size_t>(echomail) + 2) {
    return std::to_string(keys) + " dupe keys for " + std::to_string(echomail) + " messages";
  }
  // Derived files follow AREA.CFG.
  std::string golded = node.Read("goldarea.cfg");
  for (const std::string& tag : tags) {
    size_t at = golded.find("AREADEF " + tag + " ");
    if (at == std::string::npos) return "GoldED area file lacks " + tag;
    if (golded.find("AREADEF " + tag + " ", at + 1) != std::string::npos) {
      return "GoldED area file lists " + tag + " twice";
    }
  }
  if ((node.Read("AREA.QSP").size() - 4) / 182 != tags.size()) return "AREA.QSP out of date";
  // Every area mail was tossed or imported into is to be linked, as a run
  // never stopped leaves it, also when the run that stored it was stopped
  // before its end.
  const std::string link_log = node.Read("LINK.LOG");
  for (const auto& [tag, subjects] : in_area) {
    const bool tossed_into = tag == "ECHO.ONE" || tag == "ECHO.TWO" || tag == "NEW.AREA" ||
                             tag.rfind("NETMAIL_", 0) == 0;
    if (tossed_into && !subjects.empty() && link_log.find(tag + "\r\n") == std::string::npos) {
      return "LINK.LOG lacks " + tag + ": it would never be linked";
    }
  }
  return "";
}

SweepScenario TossScenario() { return {"toss", SetUpToss, {"toss"}, {}, CheckToss, ""}; }

void SweepOrFail(const SweepScenario& scenario, Fault fault, int ci_points) {
  long calls = CountCalls(scenario);
  ASSERT_GT(calls, 50) << "the shim saw no calls";
  SweepResult r = Sweep(scenario, fault, SweepStride(calls, ci_points));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << scenario.name << ": " << r.broken << " of " << r.points
                         << " points broken, " << r.calls << " calls" << failures;
  std::cout << "[ sweep    ] " << scenario.name << (fault == Fault::kKill ? " kill" : " disk full")
            << ": " << r.points << " points over " << r.calls << " calls, " << r.broken
            << " broken\n";
}

TEST(CrashSweep, CleanTossPassesTheCheck) {
  ScratchNode node;
  SetUpToss(node);
  RunResult first = node.Run({"toss"});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(CheckToss(node, first), "");
}

// Not a check: lists the calls of a clean toss, to see what a failing point k
// stopped at (run with --gtest_also_run_disabled_tests).
TEST(CrashSweep, DISABLED_TraceToss) {
  for (const std::string& line : TraceCalls(TossScenario())) std::cout << line << "\n";
}

// An area created by the toss is on disk in AREA.CFG before the packet that
// brought its mail is deleted; else a power cut could leave its base no
// area's, for ORPHAN to offer for deletion.
TEST(CrashSweep, NewAreaIsOnDiskBeforeItsPacketIsDeleted) {
  bool appended = false, synced = true, packet_deleted = false;
  for (const std::string& line : TraceCalls(TossScenario())) {
    const bool area_cfg = line.size() > 8 && line.compare(line.size() - 8, 8, "AREA.CFG") == 0;
    if (area_cfg && line.find(" pwrite ") != std::string::npos) appended = true, synced = false;
    if (area_cfg && line.find(" fsync ") != std::string::npos) synced = true;
    if (line.find(" unlink ") != std::string::npos &&
        (line.find(".TSD") != std::string::npos || line.find(".PKT") != std::string::npos)) {
      packet_deleted = true;
      EXPECT_TRUE(synced) << line;
    }
  }
  EXPECT_TRUE(appended);
  EXPECT_TRUE(packet_deleted);
}

// What the unpacker wrote, and its new names in TEMP, are on disk before the
// bundle is deleted, and so is the state that has a restart move it rather
// than unpack the bundle again.
TEST(CrashSweep, UnpackedPacketsAreOnDiskBeforeTheirBundleIsDeleted) {
  bool staged_synced = false, moving_synced = false, renamed = false;
  bool temp_synced = false, bundle_deleted = false;
  int state_writes = 0;
  auto ends_with = [](const std::string& line, const std::string& end) {
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
  };
  for (const std::string& line : TraceCalls(TossScenario())) {
    if (line.find(" pwrite ") != std::string::npos && ends_with(line, "/BUNDLE.QSP")) {
      ++state_writes;  // the unpacker runs after the first, the move after the second
    }
    if (line.find(" syncfs ") != std::string::npos && state_writes == 1) staged_synced = true;
    if (line.find(" fsync ") != std::string::npos && ends_with(line, "/BUNDLE.QSP")) {
      moving_synced = state_writes == 2;
    }
    if (line.find(" rename ") != std::string::npos && line.find("/temp/") != std::string::npos) {
      renamed = true;
    }
    if (line.find(" fsync ") != std::string::npos && ends_with(line, "/temp") && renamed) {
      temp_synced = true;
    }
    if (line.find(" unlink ") != std::string::npos && ends_with(line, ".TU0")) {
      bundle_deleted = true;
      EXPECT_TRUE(staged_synced) << line;
      EXPECT_TRUE(moving_synced) << line;
      EXPECT_TRUE(temp_synced) << line;
    }
  }
  EXPECT_EQ(state_writes, 2);
  EXPECT_TRUE(bundle_deleted);
}

// More areas taking turns than bases are kept open: a base closed to make
// room is synced with the group, before its packet goes, not as it closes,
// which cost two fsyncs a message.
TEST(CrashSweep, BasesClosedToMakeRoomAreSyncedWithTheGroup) {
  constexpr int kAreas = 80, kRounds = 3;
  auto setup = [](ScratchNode& node) {
    node.WriteStandardConfig();
    for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(dir);
    }
    std::vector<std::string> lines;
    for (int a = 1; a <= kAreas; ++a) {
      lines.push_back("AREA ECHO." + std::to_string(a));
      lines.push_back("BASE " + std::to_string(a));
    }
    node.Write("system/AREA.CFG", CrLf(lines));
    fido::PacketWriter writer(From5());
    for (int r = 1; r <= kRounds; ++r) {
      for (int a = 1; a <= kAreas; ++a) {
        const std::string subject = "Round " + std::to_string(r) + " area " + std::to_string(a);
        writer.AddEcho("ECHO." + std::to_string(a), "All", "Kees", subject, subject + "\r");
      }
    }
    node.Write("temp/00000001.PKT", writer.Bytes());
  };
  int fsyncs = 0;
  bool synced = false, deleted = false;
  for (const std::string& line : TraceCalls({"areas", setup, {"toss"}, {}, nullptr, ""})) {
    if (line.find(" fsync ") != std::string::npos) ++fsyncs;
    if (line.find(" syncfs ") != std::string::npos) synced = true;
    if (line.find(" unlink ") != std::string::npos && line.find(".TSD") != std::string::npos) {
      deleted = true;
      EXPECT_TRUE(synced) << line;
    }
  }
  EXPECT_TRUE(deleted);
  // Directories, COMMIT.QSP and the dupe files, a few each: far from one a
  // message.
  EXPECT_LT(fsyncs, kAreas) << "fsyncs for " << kAreas * kRounds << " messages";
}

// A full disk that takes the log too: the report still reaches the screen
// whole, the run ends with status 1 (not the fatal message), and the next run
// logs that the report is missing from the log.
TEST(CrashSweep, FullDiskReportReachesTheScreenWhenTheLogIsFull) {
  ScratchNode node;
  SetUpToss(node);
  const long calls = CountCalls(TossScenario());
  RunResult full = RunWithFault(node, {"toss"}, Fault::kDiskFull, calls / 2);
  EXPECT_EQ(full.status, 1);
  for (const char* line : {"Runtime error #61, source code line ", "Detail: Disk full", "File: "}) {
    EXPECT_NE(full.output.find(line), std::string::npos) << line << "\n" << full.output;
  }
  EXPECT_EQ(full.output.find("unrecoverable"), std::string::npos) << full.output;
  EXPECT_EQ(node.Read("QUASP.LOG").find("Runtime error #61"), std::string::npos);
  EXPECT_EQ(node.Read("QUASP.LCK"), "report unlogged\n");

  RunResult next = node.Run({"toss"});
  EXPECT_EQ(next.status, 0) << next.output;
  std::vector<std::string> log = node.LogTexts();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "The previous run ended with an error report that could not be logged"),
            1);
  EXPECT_EQ(CheckToss(node, next), "");
}

// Dupe keys the killed run handed to the system after its last checkpoint
// are rolled back by the next run, also when the killed run began by trimming
// the database: the keys are numbered as the killed run left the files, not
// as they stood before its trim. Killed right after the keys of the second
// checkpoint reached the system and before the checkpoint itself, the rerun
// must not find the messages after the first checkpoint to be duplicates.
void WriteDupeKeys(ScratchNode& node, int count) {
  std::string keys, pointers, hashes;
  for (int i = 0; i < count; ++i) {
    const std::string key = "an older key " + std::to_string(i);
    platform::PutFixed32(&pointers, static_cast<uint32_t>(keys.size() + 1));
    platform::PutFixed16(&pointers, static_cast<uint16_t>(key.size()));
    platform::PutFixed16(&hashes, fido::StringHash16(key));
    keys += key;
  }
  node.Write("system/MSGID.QSP", keys);
  node.Write("system/MSGIDPTR.QSP", pointers);
  node.Write("system/MSGIDFST.QSP", hashes);
}

TEST(CrashSweep, KeysAfterTheCheckpointGoAlsoWhenTheKilledRunTrimmed) {
  auto setup = [](ScratchNode& node) {
    node.WriteStandardConfig("DUPERECORDS 1000\r\n");
    for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(dir);
    }
    node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}));
    node.Write("temp/00000001.PKT", EchoPacket(1, 60));
    WriteDupeKeys(node, 1010);  // over DUPERECORDS: the run trims to 800 first
  };
  SweepScenario scenario{"trimmed", setup, {"toss"}, {}, nullptr, ""};
  // The call that writes the second checkpoint: the write to RESUME.QSP
  // right after the new keys' index entries reached the system.
  long k = 0;
  bool after_index = false;
  for (const std::string& line : TraceCalls(scenario)) {
    const bool write = line.find(" pwrite ") != std::string::npos;
    if (after_index && write && line.find("RESUME.QSP") != std::string::npos) {
      k = std::stol(line);
      break;
    }
    after_index = write && line.find("MSGIDFST.QSP") != std::string::npos;
  }
  ASSERT_GT(k, 0) << "no second checkpoint in the trace";

  ScratchNode node;
  setup(node);
  RunWithFault(node, {"toss"}, Fault::kKill, k);
  RunResult rerun = node.Run({"toss"});
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  std::map<std::string, std::vector<std::string>> in_area;
  for (const auto& [tag, base] : AreaList(node)) {
    ASSERT_EQ(ReadBase(node, base, &in_area[tag]), "") << tag;
  }
  for (int i = 1; i <= 60; ++i) {
    const std::vector<std::string>& area = in_area[i % 2 ? "ECHO.ONE" : "ECHO.TWO"];
    EXPECT_EQ(std::count(area.begin(), area.end(), Subject(1, i)), 1) << Subject(1, i);
  }
  EXPECT_TRUE(in_area["DUPES"].empty()) << in_area["DUPES"].size() << " messages in DUPES";
}

TEST(CrashSweep, TossKilledAnywhere) { SweepOrFail(TossScenario(), Fault::kKill, 120); }

TEST(CrashSweep, TossOnAFullDisk) { SweepOrFail(TossScenario(), Fault::kDiskFull, 60); }

}  // namespace
}  // namespace quasp::test_support
