// The command line: which commands a run performs, and in which order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::node {
class Node;
}

namespace quasp::app {

struct Command {
  const char* word;   // "FIX", "SCAN", ...
  int (*run)(node::Node&);  // the command; returns the exit status so far
};

// The fixed order in which commands run, whatever order they were typed in.
const std::vector<Command>& CommandTable();

// The command tail upper-cased, with one blank in front and one behind, so
// that a command word is found as " WORD ".
std::string PrepareCommandLine(const std::vector<std::string>& words);

// True for an empty line, " HELP ", or a "?" anywhere.
bool WantsHelp(std::string_view prepared);

// The commands named in the prepared line, in table order, each once.
std::vector<Command> CommandsToRun(std::string_view prepared);

// Area slots: (free memory - 65536) / 216, at most MAXAREAS, at most 999.
int ComputeSlots(int64_t free_memory, int max_areas);

// "Free memory N bytes, U/S areas allocated. (P%)", P rounded half to even.
std::string MemoryReport(int64_t free_memory, int in_use, int slots);

}  // namespace quasp::app
