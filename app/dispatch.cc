/*
 * One static table describes the commands, and the lookups here answer from it: what the help
 * screen lists, what a word names and what a run performs. Typed words are first joined into one
 * upper-case line framed by blanks. WantsHelp and CommandsToRun search that line, so they need the
 * result of PrepareCommandLine, not raw words. Two independent helpers compute the area slots and
 * word the memory report.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <cmath>

#include "frame/text.h"
#include "maint/area_file.h"
#include "maint/fix.h"
#include "maint/link_area.h"
#include "maint/orphans.h"
#include "maint/pack.h"
#include "maint/statistics.h"
#include "scan/scan_run.h"
#include "toss/toss_run.h"

namespace quasp::app {

// Adding a command is adding its line here.
const std::vector<Command>& CommandTable() {
  // The order of entries is the order of the run, while help_place orders the help screen: SCAN
  // runs second but is shown fourth. The table is built on the first call and stays for the life
  // of the process, so pointers into it remain valid.
  static const std::vector<Command> table = {
      {.word = "FIX",
       .run = maint::FixAllBases,
       .description = "Diagnose and fix messagebase errors.",
       .help_group = 1,
       .help_place = 1,
       .rewrites_bases = true},
      {.word = "SCAN",
       .run = scan::ScanMarked,
       .description = "Scan marked areas which have waiting outbound mail.",
       .help_group = 2,
       .help_place = 4},
      {.word = "SCANALL",
       .run = scan::ScanAll,
       .description = "Scan ALL areas for outbound mail.",
       .help_group = 2,
       .help_place = 5,
       .alternative = true},
      {.word = "PACK",
       .run = maint::PackAllBases,
       .description = "Pack messagebase according to limits in AREA.CFG",
       .help_group = 1,
       .help_place = 2,
       .rewrites_bases = true},
      {.word = "TOSS",
       .run = toss::TossRun,
       .description = "Toss inbound echomail into messagebase.",
       .help_group = 3,
       .help_place = 6,
       .is_toss = true},
      {.word = "AREAFILE",
       .run = maint::AreaFileCommand,
       .description = "Write the GoldED area file."},
      {.word = "LINK",
       .run = maint::LinkMarkedAreas,
       .description = "Subject reply-link areas which need linking.",
       .help_group = 4,
       .help_place = 7},
      {.word = "LINKALL",
       .run = maint::LinkAllAreas,
       .description = "Subject reply-link ALL areas.",
       .help_group = 4,
       .help_place = 8,
       .alternative = true},
      {.word = "ORPHAN",
       .run = maint::FindOrphans,
       .description = "List/kill 'orphaned' messagebases that do not match with AREA.CFG",
       .help_group = 1,
       .help_place = 3},
      {.word = "STATS",
       .run = maint::WriteStatistics,
       .description = "Echomail statistics; saved to STAT.TXT",
       .help_group = 5,
       .help_place = 9},
  };
  return table;
}

std::vector<Command> HelpScreenCommands() {
  std::vector<Command> shown;
  for (const Command& command : CommandTable()) {
    if (command.help_group > 0) shown.push_back(command);
  }
  // std::sort does not keep the order of equal elements, so each listed command needs its own
  // help_place.
  std::sort(shown.begin(), shown.end(),
            [](const Command& a, const Command& b) { return a.help_place < b.help_place; });
  return shown;
}

const Command* FindCommand(std::string_view word) {
  for (const Command& command : CommandTable()) {
    // Compares the characters exactly, so a lower-case word finds nothing.
    if (word == command.word) return &command;
  }
  return nullptr;
}

std::string PrepareCommandLine(const std::vector<std::string>& words) {
  // Without words the result is two blanks, which WantsHelp takes as an empty line; {"toss",
  // "fix"} gives " TOSS FIX ".
  std::string line = " ";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += frame::UpperCase(words[i]);
  }
  return line + " ";
}

bool WantsHelp(std::string_view prepared) {
  // A "?" counts even inside a word, but HELP must stand between blanks, so HELPER does not ask
  // for help.
  return prepared.find('?') != std::string_view::npos ||
         prepared.find(" HELP ") != std::string_view::npos ||
         prepared.find_first_not_of(' ') == std::string_view::npos;
}

std::vector<Command> CommandsToRun(std::string_view prepared) {
  std::vector<Command> run;
  for (const Command& command : CommandTable()) {
    // The blanks keep SCAN from being found in SCANALL. Each search covers the whole line, so
    // neighbouring words can share the blank between them.
    std::string word = std::string(" ") + command.word + " ";
    if (prepared.find(word) != std::string_view::npos) run.push_back(command);
  }
  return run;
}

int ComputeSlots(int64_t free_memory, int max_areas) {
  // Stays in 64 bits until the limits are applied, so the final cast cannot overflow. With 1000
  // bytes free the quotient is -298, which the last limit turns into 0.
  int64_t slots = (free_memory - 65536) / 216;
  if (slots > max_areas) slots = max_areas;
  if (slots > 999) slots = 999;
  // Comes last so that a negative max_areas also ends as 0.
  if (slots < 0) slots = 0;
  return static_cast<int>(slots);
}

std::string MemoryReport(int64_t free_memory, int in_use, int slots) {
  // nearbyint rounds a half to the even neighbour in the default mode.
  double percent = slots > 0 ? std::nearbyint(100.0 * in_use / slots) : 0;
  return "Free memory " + std::to_string(free_memory) + " bytes, " + std::to_string(in_use) + "/" +
         std::to_string(slots) + " areas allocated. (" +
         std::to_string(static_cast<long>(percent)) + "%)";
}

}  // namespace quasp::app
