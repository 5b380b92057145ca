/*
 * Runs quasp in a detached tmux session and collects the results through files in the node's
 * directory. The shell there records the program with script and then writes status.out, whose
 * appearance ends the polling. The screen is captured while the session still lives, and the tmux
 * server is killed after that.
 */
#include "tests/support/terminal_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quasp::test_support {
namespace {

// Single quotes keep a shell from interpreting text, except for a quote itself, which closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

TerminalRun RunOnTerminal(ScratchNode& node, int columns, int rows, const std::string& term,
                          const std::string& args) {
  // The process id gives each running test process its own tmux server, so kill-server below ends
  // no other's.
  const std::string socket = "quasp-test-" + std::to_string(getpid());
  std::string inner = "cd " + Quoted(node.dir()) + " && ";
  if (!term.empty()) inner += "TERM=" + term + " ";
  // With -e, script exits with the program's status, which echo saves. The sleep keeps the pane
  // open for the capture.
  inner += "QUASP_NOW='2026-12-21 14:05:09' script -q -e -c " +
           Quoted(std::string(QUASP_BINARY) + " " + args) +
           " typescript.out; echo $? > status.out; sleep 30";
  const std::string start = "tmux -L " + socket + " -f /dev/null new-session -d -x " +
                            std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                            Quoted(inner);
  TerminalRun run;
  if (std::system(start.c_str()) != 0) return run;
  // At most 1200 waits of 50 ms, about 60 s.
  for (int i = 0; i < 1200 && !node.Exists("status.out"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.finished = node.Exists("status.out");
  const std::string capture =
      "tmux -L " + socket + " capture-pane -p > " + Quoted(node.Path("screen.out"));
  if (std::system(capture.c_str()) != 0) run.finished = false;
  std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str());
  // Check finished first: without status.out this reads "" and gives 0.
  run.status = std::atoi(node.Read("status.out").c_str());
  run.bytes = node.Read("typescript.out");
  run.screen = node.Read("screen.out");
  return run;
}

void NodeWithPackets(ScratchNode& node, int packets, int messages, const std::string& folder) {
  node.WriteStandardConfig(CrLf({"SCREEN DIRECT"}));
  node.MakeDir(folder);
  const std::string command = std::string(QUASP_MKPKT) + " --out " + Quoted(node.Path(folder)) +
                              " --packets " + std::to_string(packets) + " --messages " +
                              std::to_string(messages) +
                              " --areas 5 --dupes 0 --min-body 50 --max-body 200"
                              " --from 2:280/5 --to 2:280/5555 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace quasp::test_support
