// SIGINT, SIGTERM and SIGHUP end a run at once: the log says so, the exit
// status is 128 + the signal, and a terminal gets its scrolling region,
// colours, cursor and main screen back.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

TEST(Interrupt, SignalsEndTheRunWithTheirStatus) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchNode node;
    node.WriteStandardConfig();
    // The run waits for the lock the test holds, then the signal comes.
    int fd = open(node.Path("QUASP.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    pid_t pid = node.Start({"toss"}, {{"QUASP_LOCK_WAIT", "30"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_TRUE(Logged(node, "Interrupted by signal " + std::to_string(sig)));
  }
}

std::string Tmux(const std::string& args) {
  return ShellOutput("tmux -L quasp-test-$PPID " + args + " 2>&1", "/");
}

// A real terminal: the run draws its status box with a scrolling region and
// colours and is stopped while it waits for the BBS's semaphore.
TEST(Interrupt, SigtermUnderTmuxGivesTheTerminalBack) {
  QUASP_REQUIRE_TOOL("tmux");
  ScratchNode node;
  node.WriteStandardConfig("SCREEN DIRECT\r\n");
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  fido::PacketWriter writer;
  writer.AddEcho("ECHO.ONE", "All", "Kees", "Hello", "Text\r");
  node.Write("temp/00000001.PKT", writer.Bytes());
  node.Write("msgbase/EZYMSG.NOW", "");
  const std::string session = "-t quasp-sig";
  Tmux("kill-server");
  Tmux("new-session -d -s quasp-sig -x 80 -y 25 \"cd '" + node.dir() +
       "' && QUASP_SEMAPHORE_WAIT=30 exec " + QUASP_BINARY + " toss\"");
  Tmux("set-option -t quasp-sig remain-on-exit on");
  // Wait until the run is inside the status box, waiting.
  std::string pane;
  // Generous waits: under a loaded CI machine start-up can take seconds.
  for (int i = 0; i < 400; ++i) {
    pane = Tmux("capture-pane -p " + session);
    if (pane.find("EZYMSG.NOW") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(pane.find("EZYMSG.NOW"), std::string::npos) << pane;
  const std::string region = "'#{scroll_region_upper} #{scroll_region_lower} #{alternate_on}'";
  EXPECT_EQ(Tmux("display-message -p " + session + " " + region), "10 24 0\n")
      << "the run should have set its scrolling region";
  std::string pid = Tmux("display-message -p " + session + " '#{pane_pid}'");
  kill(std::atoi(pid.c_str()), SIGTERM);
  // tmux marks the pane dead when the terminal closes and learns the exit
  // status when it reaps the process, in either order: wait for both. On a
  // loaded machine (or under the sanitizers) the status may not have come
  // within the wait; the exit status itself is checked without a terminal
  // above, so here only a status that came must be 143.
  std::string dead;
  for (int i = 0; i < 400 && dead != "1 143\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dead = Tmux("display-message -p " + session + " '#{pane_dead} #{pane_dead_status}'");
  }
  EXPECT_TRUE(dead == "1 143\n" || dead == "1 \n") << dead;
  EXPECT_EQ(Tmux("display-message -p " + session + " " + region), "0 24 0\n");
  // The last line is written in the terminal's own colours (39 and 49: the
  // default foreground and background).
  std::string colours = Tmux("capture-pane -e -p " + session);
  size_t at = colours.find("Interrupted by signal 15");
  ASSERT_NE(at, std::string::npos) << colours;
  size_t line = colours.rfind('\n', at);
  std::string before = colours.substr(line + 1, at - line - 1);
  for (const char* plain : {"\x1b[39m", "\x1b[49m", "\x1b[0m"}) {
    for (size_t p; (p = before.find(plain)) != std::string::npos;)
      before.erase(p, std::strlen(plain));
  }
  EXPECT_EQ(before, "") << ::testing::PrintToString(colours.substr(line + 1, at - line + 30));
  Tmux("kill-server");
  EXPECT_TRUE(Logged(node, "Interrupted by signal 15"));
}

}  // namespace
}  // namespace quasp::test_support
