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

// What a command word runs.
using CommandFunction = int (*)(node::Node&);

// One command of the table: everything the help screen, --help, the order
// of the run and start-up know of it.
struct Command {
  const char* word = "";          // "FIX", "SCAN", ...
  CommandFunction run = nullptr;  // nullptr: not in this build, never offered
  const char* description = "";   // one line, for the help screen and --help
  // The help screen lists commands by help_place, a blank line between two
  // help groups; group 0 is not on it.
  int help_group = 0;
  int help_place = 0;
  // In the help screen's usage line, "[SCAN | SCANALL]": an alternative to
  // the command before it there (shown as its own option when that one is
  // not in the build).
  bool alternative = false;
  // Renumbers the records of the bases (FIX, PACK): held back behind the
  // toss when a toss is unfinished.
  bool rewrites_bases = false;
  bool is_toss = false;
};

// Every command, in the fixed order in which they run, whatever order they
// were typed in.
const std::vector<Command>& CommandTable();

// The commands on the help screen (help_group > 0), in its order.
std::vector<Command> HelpScreenCommands();

// The table's command of `word` (upper case); nullptr for none.
const Command* FindCommand(std::string_view word);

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
