// INBOUND on a file system of its own (a partition, binkd's inbound on a
// tmpfs): packets cannot be renamed into TEMP there, so they are copied, and
// a run killed, out of disk or cut from power at any step of that copy still
// tosses each of them once. The tests mount a tmpfs over the node's INBOUND,
// which takes root; elsewhere they skip with the reason (under CI they fail).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/crash_sweep.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// Why a tmpfs cannot be mounted here, or "" when it can.
std::string CannotMount() {
  if (geteuid() != 0) return "mounting a tmpfs for INBOUND takes root";
  const fs::path probe =
      fs::temp_directory_path() / ("quasp-mount-probe-" + std::to_string(getpid()));
  fs::create_directories(probe);
  std::string why;
  if (mount("quasp", probe.c_str(), "tmpfs", 0, "size=16m") != 0) {
    why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  } else {
    umount2(probe.c_str(), MNT_DETACH);
  }
  fs::remove(probe);
  return why;
}

#define QUASP_REQUIRE_MOUNT()                                           \
  do {                                                                  \
    const std::string quasp_why_ = CannotMount();                       \
    if (!quasp_why_.empty()) {                                          \
      if (::quasp::test_support::ToolsRequired()) FAIL() << quasp_why_; \
      GTEST_SKIP() << quasp_why_;                                       \
    }                                                                   \
  } while (0)

// The tmpfs mounts the nodes of a test were given. A node's directory is
// removed while its INBOUND is still mounted (the sweeps make and drop nodes
// themselves), so what is left of it goes once the test has detached them.
class Mounts {
 public:
  ~Mounts() {
    for (const std::string& point : points_) {
      umount2(point.c_str(), MNT_DETACH);
      std::error_code ec;
      fs::remove_all(fs::path(point).parent_path(), ec);
    }
  }
  void Add(const std::string& point) {
    std::lock_guard<std::mutex> lock(mutex_);
    points_.push_back(point);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> points_;
};

// What INBOUND and TEMP hold, kept with their times while a tmpfs is
// mounted over INBOUND.
struct HeldFile {
  std::string name, bytes;
  fs::file_time_type time;
};

std::vector<HeldFile> TakeOut(ScratchNode& node, const std::string& dir, const std::string& ext) {
  std::vector<HeldFile> files;
  for (const auto& e : fs::directory_iterator(node.Path(dir))) {
    const std::string name = e.path().filename().string();
    if (!ext.empty() && e.path().extension() != ext) continue;
    files.push_back({name, node.Read(dir + "/" + name), fs::last_write_time(e.path())});
    fs::remove(e.path());
  }
  return files;
}

// The swept toss's node with its waiting packets in an INBOUND on a tmpfs
// of its own instead of in TEMP, beside its bundle, each with its time.
void MoveInboundToTmpfs(ScratchNode& node, Mounts& mounts) {
  std::vector<HeldFile> files = TakeOut(node, "temp", ".PKT");
  for (HeldFile& f : TakeOut(node, "inbound", "")) files.push_back(std::move(f));
  const std::string inbound = node.Path("inbound");
  ASSERT_EQ(mount("quasp", inbound.c_str(), "tmpfs", 0, "size=16m"), 0) << std::strerror(errno);
  mounts.Add(inbound);
  for (const HeldFile& f : files) {
    node.Write("inbound/" + f.name, f.bytes);
    fs::last_write_time(node.Path("inbound/" + f.name), f.time);
  }
}

// What every toss of that node must leave, however it was stopped: each
// message stored as often as by a toss never stopped, no packet, copy or
// holding directory left over.
std::string CheckTossedOnce(const ScratchNode& node, const RunResult& run,
                            const std::map<std::string, int>& want) {
  if (run.status != 0) return "the run after ended with status " + std::to_string(run.status);
  std::string why;
  const std::map<std::string, int> stored = StoredMessages(node, &why);
  return Reasons(
      {why, CompareCounts(want, stored), LeftBehind(node, {"ARRIVING"}, {".PKT", ".$$$", ".BAD"})});
}

struct CrossDevice {
  std::shared_ptr<Mounts> mounts = std::make_shared<Mounts>();
  std::map<std::string, int> want;
  std::function<void(ScratchNode&)> setup;
};

// The reference a toss never stopped leaves, on the same two file systems.
CrossDevice MakeCrossDevice() {
  CrossDevice c;
  c.setup = [mounts = c.mounts](ScratchNode& node) {
    SetUpSweptToss(node);
    MoveInboundToTmpfs(node, *mounts);
  };
  ScratchNode clean;
  c.setup(clean);
  const RunResult toss = clean.Run({"toss"});
  EXPECT_EQ(toss.status, 0) << toss.output;
  std::string why;
  c.want = StoredMessages(clean, &why);
  EXPECT_EQ(why, "");
  return c;
}

TEST(CrossDevice, PacketsAndBundlesInAnotherFileSystemAreTossedInTheirOrder) {
  QUASP_REQUIRE_MOUNT();
  QUASP_REQUIRE_TOOL("tar");
  Mounts mounts;
  ScratchNode node;
  SetUpSweptToss(node);
  MoveInboundToTmpfs(node, mounts);

  const RunResult toss = node.Run({"toss"});
  ASSERT_EQ(toss.status, 0) << toss.output;
  // Each packet and the bundle's went through TEMP and were tossed once, in
  // the order they arrived (the older packet's mail first).
  std::string why;
  const std::map<std::string, int> stored = StoredMessages(node, &why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(LeftBehind(node, {"ARRIVING"}, {".PKT", ".$$$", ".BAD"}), "");
  EXPECT_TRUE(fs::is_empty(node.Path("inbound")));

  ScratchNode same_fs;
  SetUpSweptToss(same_fs);
  std::vector<HeldFile> packets = TakeOut(same_fs, "temp", ".PKT");
  for (const HeldFile& f : packets) {
    same_fs.Write("inbound/" + f.name, f.bytes);
    fs::last_write_time(same_fs.Path("inbound/" + f.name), f.time);
  }
  ASSERT_EQ(same_fs.Run({"toss"}).status, 0);
  EXPECT_EQ(CompareCounts(StoredMessages(same_fs, &why), stored), "");
  // The bases are the ones a rename into TEMP gives, byte for byte.
  for (const char* base : {"msgbase/AREA1/MSGH001.BBS", "msgbase/AREA1/MSGT001.BBS"}) {
    EXPECT_EQ(node.Read(base), same_fs.Read(base)) << base;
  }
  EXPECT_NE(node.Read("QUASP.LOG").find("moved to TEMP for tossing."), std::string::npos);
}

// What a run stopped in a move leaves in ARRIVING, settled at the next
// start so that each packet is tossed once.
TEST(CrossDeviceCrashSweep, HeldCopiesAreSettledAtTheNextStart) {
  QUASP_REQUIRE_MOUNT();
  QUASP_REQUIRE_TOOL("tar");
  const CrossDevice c = MakeCrossDevice();
  const struct {
    const char* what;
    std::function<void(ScratchNode&)> stop;
  } cases[] = {
      {"packet 1 whole, its original deleted, then packet 3 arrived under its name",
       [](ScratchNode& node) {
         fs::copy_file(node.Path("inbound/00000001.PKT"), node.Path("temp/ARRIVING/00000001.PKT"));
         fs::rename(node.Path("inbound/00000003.PKT"), node.Path("inbound/00000001.PKT"));
       }},
      {"packet 1 whole with its original still there, packet 3 copied in part",
       [](ScratchNode& node) {
         fs::copy_file(node.Path("inbound/00000001.PKT"), node.Path("temp/ARRIVING/00000001.PKT"));
         const std::string bytes = node.Read("inbound/00000003.PKT");
         node.Write("temp/ARRIVING/00000003.$$$", bytes.substr(0, bytes.size() / 2));
       }},
  };
  for (const auto& k : cases) {
    ScratchNode node;
    c.setup(node);
    node.MakeDir("temp/ARRIVING");
    k.stop(node);
    const RunResult r = node.Run({"toss"});
    EXPECT_EQ(CheckTossedOnce(node, r, c.want), "") << k.what << "\n" << r.output;
  }
}

void SweepOrFail(const CrossDevice& c, Fault fault, int ci_points) {
  SweepScenario scenario{"cross-device toss",
                         c.setup,
                         {"toss"},
                         {},
                         [want = c.want](const ScratchNode& node, const RunResult& rerun) {
                           return CheckTossedOnce(node, rerun, want);
                         },
                         ""};
  const long calls = CountCalls(scenario);
  ASSERT_GT(calls, 50) << "the shim saw no calls";
  const SweepResult r = Sweep(scenario, fault, SweepStride(calls, ci_points));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << r.broken << " of " << r.points << " points broken, " << r.calls
                         << " calls" << failures;
  std::cout << "[ sweep    ] cross-device toss" << (fault == Fault::kKill ? " kill" : " disk full")
            << ": " << r.points << " points over " << r.calls << " calls, " << r.broken
            << " broken\n";
}

TEST(CrossDeviceCrashSweep, TossKilledAnywhere) {
  QUASP_REQUIRE_MOUNT();
  QUASP_REQUIRE_TOOL("tar");
  SweepOrFail(MakeCrossDevice(), Fault::kKill, 80);
}

TEST(CrossDeviceCrashSweep, TossOnAFullDisk) {
  QUASP_REQUIRE_MOUNT();
  QUASP_REQUIRE_TOOL("tar");
  SweepOrFail(MakeCrossDevice(), Fault::kDiskFull, 40);
}

TEST(CrossDeviceCrashSweep, TossCutAnywhere) {
  QUASP_REQUIRE_MOUNT();
  QUASP_REQUIRE_TOOL("tar");
  const CrossDevice c = MakeCrossDevice();
  auto check = [want = c.want](const ScratchNode& node, const RunResult& r) {
    return CheckTossedOnce(node, r, want);
  };
  const PowerCutScenario scenario{
      "cross-device toss", c.setup, {"toss"}, {}, "", "", check, nullptr};
  const SweepResult r = PowerCutSweep(scenario, 12);
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_GT(r.calls, 3) << "the shim saw no syncs";
  EXPECT_EQ(r.broken, 0) << r.broken << " of " << r.points << " points broken, " << r.calls
                         << " syncs" << failures;
  std::cout << "[ sweep    ] cross-device toss power cut: " << r.points << " points over "
            << r.calls << " syncs, " << r.broken << " broken\n";
}

}  // namespace
}  // namespace quasp::test_support
