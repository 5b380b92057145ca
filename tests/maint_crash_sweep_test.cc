// FIX and PACK under the crash sweep: killed before any file-changing call of
// the run, or cut off by a full disk from any call on, then run again with
// room. Afterwards the base is exactly the one an undisturbed run makes,
// every message readable by an independent reader, and no temporary file is
// left; the old base's messages are never lost on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "msgbase/AREA1/MSGH003.BBS";
constexpr const char* kText = "msgbase/AREA1/MSGT003.BBS";

// A few hundred messages with reply links, NULs in mid-text, deleted ones
// and one with a damaged text pointer; PACK keeps 250 of them.
RawBase OldBase() {
  std::vector<RawMessage> m(FullSweep() ? 600 : 300);
  for (size_t i = 0; i < m.size(); ++i) {
    m[i].text = "Message " + std::to_string(i + 1) + "\r" + std::string(i * 37 % 900, 'x') + "\r";
    if (i % 11 == 0) m[i].text += std::string("\0after the NUL", 14);
    m[i].prev = static_cast<int16_t>(i);
    m[i].next = static_cast<int16_t>(i + 2 <= m.size() ? i + 2 : 0);
  }
  m[40].attr = 0x41;
  m[270].attr = 0x41;
  m[100].start = 99999999;  // past the end: dropped
  return BuildRawBase(m);
}

void SetUpNode(ScratchNode& node) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", CrLf({"AREA SWEEP.ECHO", "BASE 3", "MSGSTOKEEP 250"}));
  const RawBase base = OldBase();
  node.Write(kHeader, base.header);
  node.Write(kText, base.text);
}

std::string CheckBase(const ScratchNode& node, const RawBase& expected) {
  const RawBase now{node.Read(kHeader), node.Read(kText)};
  if (now.header != expected.header) return "header file is not the rewritten one";
  if (now.text != expected.text) return "text file is not the rewritten one";
  for (const RawRead& message : ReadRawBase(now)) {
    if (!message.whole) return "a message points outside the text file";
  }
  for (const auto& entry : fs::recursive_directory_iterator(node.Path("msgbase"))) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".$$$" || ext == ".$$C") return entry.path().filename().string() + " left";
  }
  return "";
}

SweepScenario Scenario(const std::string& command) {
  // The base an undisturbed run makes.
  auto expected = std::make_shared<RawBase>();
  {
    ScratchNode reference;
    SetUpNode(reference);
    RunResult clean = reference.Run({command});
    EXPECT_EQ(clean.status, 0) << clean.output;
    *expected = {reference.Read(kHeader), reference.Read(kText)};
  }
  EXPECT_NE(expected->header, OldBase().header);
  return {command,
          SetUpNode,
          {command},
          {},
          [expected](const ScratchNode& node, const RunResult& rerun) {
            if (rerun.status != 0) return "rerun ended with " + std::to_string(rerun.status);
            return CheckBase(node, *expected);
          },
          ""};
}

void SweepOrFail(const std::string& command, Fault fault) {
  const SweepScenario scenario = Scenario(command);
  const long calls = CountCalls(scenario);
  ASSERT_GT(calls, 10) << "the shim saw no calls";
  const SweepResult r = Sweep(scenario, fault, SweepStride(calls, 200));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << command << ": " << r.broken << " of " << r.points << " points broken, "
                         << r.calls << " calls" << failures;
  std::cout << "[ sweep    ] " << command << (fault == Fault::kKill ? " kill" : " disk full")
            << ": " << r.points << " points over " << r.calls << " calls, " << r.broken
            << " broken\n";
}

TEST(MaintCrashSweep, FixKilledAnywhere) { SweepOrFail("FIX", Fault::kKill); }
TEST(MaintCrashSweep, FixOnAFullDisk) { SweepOrFail("FIX", Fault::kDiskFull); }
TEST(MaintCrashSweep, PackKilledAnywhere) { SweepOrFail("PACK", Fault::kKill); }
TEST(MaintCrashSweep, PackOnAFullDisk) { SweepOrFail("PACK", Fault::kDiskFull); }

}  // namespace
}  // namespace quasp::test_support
