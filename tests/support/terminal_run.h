// quasp on a real terminal: a tmux session of a chosen size and TERM, with
// `script` recording every byte the program writes.
#pragma once

#include <string>

#include "tests/support/scratch_node.h"

namespace quasp::test_support {

struct TerminalRun {
  bool finished = false;
  int status = -1;
  std::string bytes;   // everything written to the terminal
  std::string screen;  // the terminal's screen at the end, as text
};

// Runs `quasp args` in the node on a tmux terminal of columns x rows, with
// TERM set to `term` ("" keeps the one tmux gives).
TerminalRun RunOnTerminal(ScratchNode& node, int columns, int rows, const std::string& term,
                          const std::string& args);

// A node that shows the screen (SCREEN DIRECT) with `packets` packets of
// `messages` echomail messages each waiting in `folder`.
void NodeWithPackets(ScratchNode& node, int packets, int messages,
                     const std::string& folder = "temp");

}  // namespace quasp::test_support
