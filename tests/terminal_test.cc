// quasp on a real terminal, run under tmux: what a dumb or a small terminal
// gets, and how much a long toss writes to the terminal. `script` records
// every byte the program writes.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/support/scratch_node.h"
#include "tests/support/terminal_run.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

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
