// SCAN under the crash sweep: killed before any file-changing call of the
// run, or cut off by a full disk from any call on, then run again with room
// (later in the day, as a real rerun is). Afterwards no waiting message is
// lost, none left twice (the netmail in flight included), every packet
// that left is read to its end by an independent reader, no netmail is torn,
// every bundle is announced exactly once, every header is marked as sent and
// nothing is left in the working directory. The first area holds more than
// one batch of echomail, so a kill also finds a packet that goes on past its
// last committed batch.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "scan/export_journal.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

// Echomail in two areas (the first holds more than a batch), one netmail.
constexpr int kFirstArea = static_cast<int>(scan::kMessagesPerBatch) + 2;
constexpr int kMessages = kFirstArea + 3;

std::string Body(int n) { return "Swept message " + std::to_string(n) + " of the scan\r"; }

void SetUpScan(ScratchNode& node) {
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
                   "AREA OTHER.NET", "BASE 2", "UPLINK 2:281/1", "LOCALAKA 2:280/5555",
                   "AREA NETMAIL_OUT", "BASE 3", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  std::vector<BaseMessage> one(kFirstArea), two(2), net(1);
  for (int i = 0; i < kFirstArea; ++i) one[i].text = Body(i + 1);
  for (int i = 0; i < 2; ++i) two[i].text = Body(kFirstArea + i + 1);
  net[0].msg_attr = 0x42;
  net[0].to = "Far Sysop";
  net[0].text = Body(kMessages);
  net[0].dest_zone = net[0].dest_net = net[0].dest_node = 1;
  WriteBase(node, 1, one);
  WriteBase(node, 2, two);
  WriteBase(node, 3, net);
  MarkForExport(node, {1, 2, 3});
}

std::string CheckScan(const ScratchNode& node, const RunResult& rerun) {
  if (rerun.status != 0) return "rerun ended with " + std::to_string(rerun.status);
  std::map<int, int> seen;
  auto count = [&](const std::string& text) {
    for (int n = 1; n <= kMessages; ++n) seen[n] += text.find(Body(n)) != std::string::npos;
  };
  std::vector<std::string> bundles;
  for (const std::string& bundle : ListDir(node, "outbound")) {
    if (node.Read("outbound/" + bundle).empty()) continue;
    bundles.push_back(bundle);
    for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
      PacketRead read = ReadPacketBytes(packet.bytes);
      if (!read.well_formed) return packet.name + " in " + bundle + ": " + read.error;
      for (const PacketRead::Message& m : read.messages) count(m.text);
    }
  }
  if (bundles.size() != 2) return std::to_string(bundles.size()) + " bundles, not 2";
  std::map<std::string, int> announced;
  for (const std::string& name : ListDir(node, "netmail")) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
    const std::string msg = node.Read("netmail/" + name);
    if (msg.size() < 190) return name + " is torn";
    if (msg.compare(0, 8, std::string("ARCmail\0", 8)) == 0) {
      const std::string subject = msg.substr(72, 72);
      const size_t slash = subject.find_last_of('/') + 1;
      ++announced[subject.substr(slash, subject.find('\0') - slash)];
    } else if (msg.back() != '\0') {
      return name + " is torn";
    } else {
      count(msg);
    }
  }
  for (const std::string& bundle : bundles) {
    if (announced[bundle] != 1) {
      return bundle + " announced " + std::to_string(announced[bundle]) + " times";
    }
  }
  for (int n = 1; n <= kMessages; ++n) {
    if (seen[n] == 0) return "message " + std::to_string(n) + " lost";
    if (seen[n] > 1) return "message " + std::to_string(n) + " sent " + std::to_string(seen[n]) + " times";
  }
  for (const std::string& name : ListDir(node, ".")) {
    if (name.find(".PKT") != std::string::npos || name == "PACKING.QSP" ||
        name == "SCANNING.QSP") {
      return name + " left";
    }
  }
  for (int k = 1; k <= kFirstArea; ++k) {
    if (StoredMsgAttr(node, 1, k) != 0x40) return "base 1 message " + std::to_string(k) + " not marked";
  }
  for (int k : {1, 2}) {
    if (StoredMsgAttr(node, 2, k) != 0x40) return "base 2 not marked";
  }
  if (StoredMsgAttr(node, 3, 1) != 0x40) return "the netmail is not marked as sent";
  return "";
}

SweepScenario ScanScenario() {
  return {"scan", SetUpScan, {"scan"}, {}, CheckScan, "2026-12-21 14:06:30"};
}

void SweepOrFail(Fault fault) {
  const SweepScenario scenario = ScanScenario();
  const long calls = CountCalls(scenario);
  ASSERT_GT(calls, 20) << "the shim saw no calls";
  const SweepResult r = Sweep(scenario, fault, SweepStride(calls, 200));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << "scan: " << r.broken << " of " << r.points << " points broken, "
                         << r.calls << " calls" << failures;
  std::cout << "[ sweep    ] scan" << (fault == Fault::kKill ? " kill" : " disk full") << ": "
            << r.points << " points over " << r.calls << " calls, " << r.broken << " broken\n";
}

TEST(ScanCrashSweep, CleanScanPassesTheCheck) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  SetUpScan(node);
  RunResult run = node.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(CheckScan(node, run), "");
}

// A power cut must not take a packet's mail with it: the bundle the
// archiver wrote is synced, and its directory, before the packet is deleted.
TEST(ScanCrashSweep, BundleIsOnDiskBeforeItsPacketIsDeleted) {
  QUASP_REQUIRE_TOOL("zip");
  bool bundle_synced = false, outbound_synced = false, packet_deleted = false;
  for (const std::string& line : TraceCalls(ScanScenario())) {
    const bool sync = line.find(" fsync ") != std::string::npos;
    if (sync && line.find("/outbound/") != std::string::npos) bundle_synced = true;
    if (sync && line.size() > 9 && line.compare(line.size() - 9, 9, "/outbound") == 0) {
      outbound_synced = true;
    }
    if (line.find(" unlink ") != std::string::npos && line.find(".PKT") != std::string::npos) {
      packet_deleted = true;
      EXPECT_TRUE(bundle_synced) << line;
      EXPECT_TRUE(outbound_synced) << line;
    }
  }
  EXPECT_TRUE(packet_deleted);
}

// No header says "sent" before the packet that holds the message and the
// journal's record of it are on disk: the disk may write a header before the
// packet otherwise, and after a power cut the message would be marked as sent
// with no packet holding it.
TEST(ScanCrashSweep, MarksFollowTheirPacketAndRecordOnDisk) {
  QUASP_REQUIRE_TOOL("zip");
  auto ends_with = [](const std::string& line, const std::string& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
  };
  std::map<std::string, bool> unsynced;  // packets and the journal, by path
  int marks = 0;
  for (const std::string& line : TraceCalls(ScanScenario())) {
    const size_t space = line.find(' ', line.find(' ') + 1);
    if (space == std::string::npos) continue;
    const std::string call = line.substr(line.find(' ') + 1, space - line.find(' ') - 1);
    const std::string path = line.substr(space + 1);
    const bool tracked = ends_with(path, ".PKT") || ends_with(path, "SCANNING.QSP");
    if (tracked && call == "pwrite") unsynced[path] = true;
    if (tracked && (call == "fsync" || call == "fdatasync")) unsynced[path] = false;
    if (call == "pwrite" && path.find("/MSGH") != std::string::npos) {
      ++marks;
      for (const auto& [file, dirty] : unsynced) EXPECT_FALSE(dirty) << line << ": " << file;
    }
  }
  EXPECT_GT(marks, 0);
}

TEST(ScanCrashSweep, ScanKilledAnywhere) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  SweepOrFail(Fault::kKill);
}

TEST(ScanCrashSweep, ScanOnAFullDisk) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  SweepOrFail(Fault::kDiskFull);
}

}  // namespace
}  // namespace quasp::test_support
