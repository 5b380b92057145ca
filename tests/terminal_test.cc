// quasp on a real terminal, run under tmux: what a dumb or a small terminal
// gets, and how much a long toss writes to the terminal. `script` records
// every byte the program writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

struct TerminalRun {
  bool finished = false;
  int status = -1;
  std::string bytes;   // everything written to the terminal
  std::string screen;  // the terminal's screen at the end, as text
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `quasp args` in the node on a tmux terminal of columns x rows, with
// TERM set to `term` ("" keeps the one tmux gives).
TerminalRun RunOnTerminal(ScratchNode& node, int columns, int rows, const std::string& term,
                          const std::string& args) {
  const std::string socket = "quasp-test-" + std::to_string(getpid());
  std::string inner = "cd " + Quoted(node.dir()) + " && ";
  if (!term.empty()) inner += "TERM=" + term + " ";
  inner += "QUASP_NOW='2026-12-21 14:05:09' script -q -e -c " +
           Quoted(std::string(QUASP_BINARY) + " " + args) +
           " typescript.out; echo $? > status.out; sleep 30";
  const std::string start = "tmux -L " + socket + " -f /dev/null new-session -d -x " +
                            std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                            Quoted(inner);
  TerminalRun run;
  if (std::system(start.c_str()) != 0) return run;
  for (int i = 0; i < 1200 && !node.Exists("status.out"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.finished = node.Exists("status.out");
  const std::string capture =
      "tmux -L " + socket + " capture-pane -p > " + Quoted(node.Path("screen.out"));
  if (std::system(capture.c_str()) != 0) run.finished = false;
  std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str());
  run.status = std::atoi(node.Read("status.out").c_str());
  run.bytes = node.Read("typescript.out");
  run.screen = node.Read("screen.out");
  return run;
}

void NodeWithPackets(ScratchNode& node, int packets, int messages) {
  node.WriteStandardConfig(CrLf({"SCREEN DIRECT"}));
  node.MakeDir("temp");
  const std::string command = std::string(QUASP_MKPKT) + " --out " + Quoted(node.Path("temp")) +
                              " --packets " + std::to_string(packets) + " --messages " +
                              std::to_string(messages) +
                              " --areas 5 --dupes 0 --min-body 50 --max-body 200"
                              " --from 2:280/5 --to 2:280/5555 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(TerminalScreen, DumbOrUnknownTerminalGetsPlainText) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  for (const char* term : {"dumb", "no-such-terminal"}) {
    ScratchNode node;
    NodeWithPackets(node, 1, 10);
    TerminalRun run = RunOnTerminal(node, 80, 25, term, "toss");
    ASSERT_TRUE(run.finished) << term << "\n" << run.screen;
    EXPECT_EQ(run.status, 0) << term;
    EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << "an escape sequence for TERM=" << term;
    EXPECT_NE(run.screen.find("\xE2\x96\xA0 10 echomail msg(s) total tossed."), std::string::npos)
        << term << "\n"
        << run.screen;
  }
}

// On a terminal the sysop reads the screen: the reason of an abort is not
// written a second time to standard error.
TEST(TerminalScreen, AbortOnATerminalIsShownOnce) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  ScratchNode node;
  TerminalRun run = RunOnTerminal(node, 80, 25, "", "toss");
  ASSERT_TRUE(run.finished) << run.screen;
  EXPECT_EQ(run.status, 1);
  const std::string why = "QUASP.CFG not present in " + node.dir();
  const size_t at = run.bytes.find(why);
  EXPECT_NE(at, std::string::npos) << run.bytes;
  EXPECT_EQ(run.bytes.find(why, at + 1), std::string::npos) << run.bytes;
  EXPECT_EQ(run.bytes.find("quasp: "), std::string::npos) << run.bytes;
}

TEST(TerminalScreen, NarrowTerminalGetsPlainTextAndOneLineWhy) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  ScratchNode node;
  NodeWithPackets(node, 1, 10);
  TerminalRun run = RunOnTerminal(node, 60, 25, "", "toss");
  ASSERT_TRUE(run.finished) << run.screen;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << "no status box on 60 columns";
  const std::string why =
      "The terminal has 60 columns and 25 rows; the screen needs 80 by 25, so plain output is "
      "used.";
  size_t at = run.bytes.find(why);
  EXPECT_NE(at, std::string::npos) << run.bytes;
  EXPECT_EQ(run.bytes.find(why, at + 1), std::string::npos) << "said more than once";
  EXPECT_NE(run.screen.find("10 echomail msg(s) total tossed."), std::string::npos) << run.screen;
}

// A toss of 5,000 messages on an 80 by 25 terminal: the status box is
// drawn about 20 times a second, not once a message, and ends showing the
// final count.
TEST(TerminalScreen, StatusBoxUpdatesAreLimited) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  ScratchNode node;
  NodeWithPackets(node, 5, 1000);
  TerminalRun run = RunOnTerminal(node, 80, 25, "", "toss");
  ASSERT_TRUE(run.finished) << run.screen;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.bytes.find('\x1b'), std::string::npos) << "the status box was not drawn";
  std::cout << "bytes written to the terminal for 5,000 messages: " << run.bytes.size() << "\n";
  // One draw of the changed fields costs about 100 bytes; a draw for every
  // message would be half a megabyte and more.
  EXPECT_LT(run.bytes.size(), 100000u);
  // The final state was drawn: the last count of the toss, 5000, with the
  // blanks that follow a count in the box.
  EXPECT_NE(run.bytes.find("5000   "), std::string::npos);
  EXPECT_NE(run.screen.find("5000 echomail msg(s) total tossed."), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace quasp::test_support
