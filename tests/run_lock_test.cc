// One run at a time: a run that finds the lock held waits, then gives up
// with exit status 1; a BBS's EZYMSG.NOW holds back every base write.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string OneEcho() {
  fido::PacketHeader header;
  header.orig_zone = 2;
  header.orig_net = 280;
  header.orig_node = 5;
  fido::PacketWriter writer(header);
  writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Hello", "Text\r");
  return writer.Bytes();
}

TEST(RunLock, HeldLockEndsTheSecondRunWithStatusOne) {
  ScratchNode node;
  node.WriteStandardConfig();
  int fd = open(node.Path("QUASP.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  RunResult held = node.Run({"areafile"}, {{"QUASP_LOCK_WAIT", "1"}});
  EXPECT_EQ(held.status, 1) << held.output;
  EXPECT_TRUE(HasLine(node.LogTexts(), "Another quasp run holds the lock"));
  EXPECT_FALSE(node.Exists("goldarea.cfg"));

  // Released while the next run waits: it goes ahead.
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(fd);
  });
  RunResult waited = node.Run({"areafile"}, {{"QUASP_LOCK_WAIT", "10"}});
  release.join();
  EXPECT_EQ(waited.status, 0) << waited.output;
  EXPECT_TRUE(node.Exists("goldarea.cfg"));
}

TEST(RunLock, BbsSemaphoreHoldsBackTheToss) {
  ScratchNode node;
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("temp/00000001.PKT", OneEcho());
  node.Write("msgbase/EZYMSG.NOW", "");
  RunResult busy = node.Run({"toss"}, {{"QUASP_SEMAPHORE_WAIT", "1"}});
  EXPECT_EQ(busy.status, 1) << busy.output;
  EXPECT_TRUE(HasLine(node.LogTexts(), "The message base stays busy (EZYMSG.NOW)"));
  EXPECT_TRUE(node.Exists("temp/00000001.PKT"));
  EXPECT_FALSE(std::filesystem::exists(node.Path("msgbase/AREA1")));

  std::thread bbs([&node] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::filesystem::remove(node.Path("msgbase/EZYMSG.NOW"));
  });
  RunResult done = node.Run({"toss"}, {{"QUASP_SEMAPHORE_WAIT", "10"}});
  bbs.join();
  EXPECT_EQ(done.status, 0) << done.output;
  EXPECT_FALSE(node.Exists("temp/00000001.PKT"));
  EXPECT_FALSE(node.Exists("msgbase/EZYMSG.NOW"));  // never created by us
}

}  // namespace
}  // namespace quasp::test_support
