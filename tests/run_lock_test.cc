// One run at a time: a run that finds the lock held waits, then gives up
// with exit status 1; a BBS's EZYMSG.NOW holds back every base write.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

// A packet from 2:280/5 with a single echomail message, enough to give a toss something that would
// change the message base.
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
  EXPECT_TRUE(Logged(node, "Another quasp run holds the lock"));
  // The waiting message has a line of its own below the title.
  EXPECT_EQ(held.output.rfind("\nQuasp-Mirl v1.01\nWaiting for another quasp run to end...\n", 0),
            0u)
      << held.output;
  EXPECT_EQ(held.errors, "quasp: Another quasp run holds the lock\n");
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
  EXPECT_TRUE(Logged(node, "The message base stays busy (EZYMSG.NOW)"));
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
  EXPECT_FALSE(node.Exists("msgbase/EZYMSG.NOW"));  // quasp's own is gone once it wrote
}

// Waits for the child and reaps it. Death by a signal becomes 128 plus its number, for example 137
// for signal 9, so a crash cannot pass for the statuses 0 and 1 that the caller accepts.
int Status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two tosses started together: one tosses, the other waits for it and then
// finds nothing left (or, with no time to wait, ends with status 1). Every
// message is stored once and every new area created once.
TEST(RunLock, TwoTossesStartedTogether) {
  for (const char* wait : {"60", "0"}) {
    SCOPED_TRACE(wait);
    ScratchNode node;
    node.WriteStandardConfig();
    for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(dir);
    }
    // Only ECHO.ONE is configured, so the areas NEW.AREA0 to NEW.AREA9 have to be created by the
    // toss itself.
    node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
    constexpr int kPackets = 3, kPerPacket = 300, kAreas = 10;
    for (int p = 0; p < kPackets; ++p) {
      fido::PacketHeader header;
      header.orig_zone = 2;
      header.orig_net = 280;
      header.orig_node = 5;
      fido::PacketWriter writer(header);
      for (int i = 0; i < kPerPacket; ++i) {
        // The remainder spreads the messages evenly: each packet brings 30 to each of the ten
        // areas, and every subject is unique, such as "P2 M17".
        writer.AddEcho("NEW.AREA" + std::to_string(i % kAreas), "All", "Kees",
                       "P" + std::to_string(p) + " M" + std::to_string(i), "Text\r");
      }
      node.Write("temp/0000000" + std::to_string(p) + ".PKT", writer.Bytes());
    }
    // Both are started before either is waited for; otherwise they would run one after the other
    // and never compete.
    pid_t a = node.Start({"toss"}, {{"QUASP_LOCK_WAIT", wait}}, "");
    pid_t b = node.Start({"toss"}, {{"QUASP_LOCK_WAIT", wait}}, "");
    int sa = Status(a), sb = Status(b);
    // At least one toss must succeed, whatever the wait: two runs that both gave up would leave
    // the mail untossed.
    EXPECT_TRUE((sa == 0 && (sb == 0 || sb == 1)) || (sb == 0 && sa == 1)) << sa << " " << sb;
    if (std::string(wait) == "60") {
      EXPECT_EQ(sa + sb, 0);
    }

    const std::string cfg = node.Read("system/AREA.CFG");
    const std::string golded = node.Read("goldarea.cfg");
    size_t headers = 0;
    for (int i = 0; i < kAreas; ++i) {
      const std::string tag = "NEW.AREA" + std::to_string(i);
      // First and last position being equal means the entry does not occur twice. The character
      // after the tag ends the match, so a longer tag with the same beginning would not count.
      EXPECT_EQ(cfg.find("Area       " + tag + "\r"), cfg.rfind("Area       " + tag + "\r")) << tag;
      EXPECT_EQ(golded.find("AREADEF " + tag + " "), golded.rfind("AREADEF " + tag + " ")) << tag;
    }
    for (const auto& e : std::filesystem::directory_iterator(node.Path("msgbase/AREA1"))) {
      const std::string name = e.path().filename().string();
      // Each stored message has a 186-byte header, so file sizes give the number of messages. The
      // sum must be 3 * 300 = 900: a lost message makes it smaller, one tossed twice makes it
      // larger.
      if (name.rfind("MSGH", 0) == 0) headers += std::filesystem::file_size(e.path()) / 186;
    }
    EXPECT_EQ(headers, static_cast<size_t>(kPackets * kPerPacket));
  }
}

}  // namespace
}  // namespace quasp::test_support
