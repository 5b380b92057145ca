/*
 * Turns the typed words into the list of commands to run. PrepareCommandLine makes one padded
 * upper-case line, and WantsHelp and CommandsToRun both search that line, so they must be given
 * its result and not the raw words. ComputeSlots and MemoryReport are separate arithmetic that
 * sizes the area table and reports its use.
 */
#include "app/dispatch.h"

#include <cmath>

#include "frame/helpers.h"
#include "maint/area_file.h"
#include "maint/fix.h"
#include "maint/link_area.h"
#include "maint/orphans.h"
#include "maint/pack.h"
#include "maint/statistics.h"
#include "scan/scan_run.h"
#include "toss/toss_run.h"

namespace quasp::app {

const std::vector<Command>& CommandTable() {
  // The order of the entries is the order of the run, so moving one changes when it runs.
  static const std::vector<Command> table = {
      {"FIX", maint::FixAllBases},        {"SCAN", scan::ScanMarked},
      {"SCANALL", scan::ScanAll},         {"PACK", maint::PackAllBases},
      {"TOSS", toss::TossRun},            {"AREAFILE", maint::AreaFileCommand},
      {"LINK", maint::LinkMarkedAreas},   {"LINKALL", maint::LinkAllAreas},
      {"ORPHAN", maint::FindOrphans},     {"STATS", maint::WriteStatistics},
  };
  return table;
}

std::string PrepareCommandLine(const std::vector<std::string>& words) {
  std::string line = " ";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += frame::UpperCase(words[i]);
  }
  return line + " ";
}

bool WantsHelp(std::string_view prepared) {
  return prepared.find('?') != std::string_view::npos ||
         prepared.find(" HELP ") != std::string_view::npos ||
         prepared.find_first_not_of(' ') == std::string_view::npos;
}

std::vector<Command> CommandsToRun(std::string_view prepared) {
  std::vector<Command> run;
  for (const Command& command : CommandTable()) {
    // The blanks on both sides keep SCAN from being found inside SCANALL.
    std::string word = std::string(" ") + command.word + " ";
    if (prepared.find(word) != std::string_view::npos) run.push_back(command);
  }
  return run;
}

int ComputeSlots(int64_t free_memory, int max_areas) {
  // The remainder is dropped. Less than 65536 bytes free can make the quotient negative, which the
  // last check raises to 0.
  int64_t slots = (free_memory - 65536) / 216;
  if (slots > max_areas) slots = max_areas;
  if (slots > 999) slots = 999;
  if (slots < 0) slots = 0;
  return static_cast<int>(slots);
}

// With no slots the share is given as 0, which avoids a division by zero.
std::string MemoryReport(int64_t free_memory, int in_use, int slots) {
  // nearbyint rounds a half to the even neighbour in the default mode.
  double percent = slots > 0 ? std::nearbyint(100.0 * in_use / slots) : 0;
  return "Free memory " + std::to_string(free_memory) + " bytes, " +
         std::to_string(in_use) + "/" + std::to_string(slots) +
         " areas allocated. (" + std::to_string(static_cast<long>(percent)) + "%)";
}

}  // namespace quasp::app
