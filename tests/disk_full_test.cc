// A disk that fills up in the middle of a toss loses no mail: the run ends
// with "Disk full", and once there is room again the next run finishes the
// job, every message in its area or in DUPES and none twice in its own area.
// The node lives on a small tmpfs; the test is skipped where that cannot be
// mounted (it needs root).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <map>
#include <string>

#include "fido/packet.h"
#include "platform/coding.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

constexpr int kPackets = 2;
constexpr int kMessages = 600;

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = node_.Path("disk");
    node_.MakeDir("disk");
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  void Grow() { ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0); }

  ScratchNode node_;
  std::string disk_;
  bool mounted_ = false;
};

std::string Subject(int packet, int i) {
  return "P" + std::to_string(packet) + " M" + std::to_string(i);
}

TEST_F(DiskFull, NextRunFinishesWithoutLoss) {
  // The bases, the dupe database and the log are on the small disk; the
  // packets wait on the large one.
  const std::string d = disk_;
  node_.Write(
      "QUASP.CFG",
      CrLf({"SYSTEM " + d + "/system", "TEMP " + node_.dir() + "/temp", "INBOUND " + d + "/inbound",
            "OUTBOUND " + d + "/outbound", "NETMAIL " + d + "/netmail", "MSGBASE " + d + "/msgbase",
            "GOLDEDCONFIG " + node_.dir() + "/golded.cfg", "AREAFILE " + d + "/goldarea.cfg",
            "DUPERECORDS 5000", "SCREEN MONO"}));
  node_.Write("golded.cfg", CrLf({"ADDRESS 2:280/5555@fidonet"}));
  for (const char* dir : {"system", "inbound", "outbound", "netmail", "msgbase"}) {
    node_.MakeDir(std::string("disk/") + dir);
  }
  node_.Write("disk/system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}));
  const std::string body(2000, 'x');
  for (int p = 0; p < kPackets; ++p) {
    fido::PacketWriter writer;
    for (int i = 0; i < kMessages; ++i) {
      writer.AddEcho(i % 2 ? "ECHO.ONE" : "ECHO.TWO", "All", "Kees", Subject(p, i), body + "\r");
    }
    node_.Write("temp/0000000" + std::to_string(p) + ".PKT", writer.Bytes());
  }

  RunResult full = node_.Run({"toss"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.output.find("Runtime error #61"), std::string::npos) << full.output;
  EXPECT_NE(full.output.find("Detail: Disk full"), std::string::npos);

  Grow();
  RunResult r = node_.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(node_.Exists("temp/00000000.PKT"));
  EXPECT_FALSE(node_.Exists("temp/00000001.PKT"));

  // Count each subject in the two areas and in DUPES (the third base).
  std::map<std::string, int> own, dupes;
  for (int base = 1; base <= 3; ++base) {
    for (const RawRead& m : ReadBase(node_, base, "disk/msgbase")) {
      (base == 3 ? dupes : own)[m.subject] += 1;
    }
  }
  for (int p = 0; p < kPackets; ++p) {
    for (int i = 0; i < kMessages; ++i) {
      const std::string s = Subject(p, i);
      EXPECT_LE(own[s], 1) << s;
      EXPECT_GE(own[s] + dupes[s], 1) << s << " was lost";
    }
  }
}

}  // namespace
}  // namespace quasp::test_support
