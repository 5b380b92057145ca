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
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

SweepScenario ScanScenario() {
  return {"scan", SetUpSweptScan, {"scan"}, {}, CheckSweptScan, "2026-12-21 14:06:30"};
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
  SetUpSweptScan(node);
  RunResult run = node.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(CheckSweptScan(node, run), "");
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
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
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
