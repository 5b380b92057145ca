/*
 * Holds the command descriptions and draws the help screen from them. CommandDescription gives the
 * same wording to the --help text, so a description is changed in one place. What the screen
 * offers is filtered through Exists, which asks CommandTable(), so a description may stand here
 * for a command that is not shown.
 */
#include "app/help_screen.h"

#include <string>
#include <vector>

#include "app/dispatch.h"
#include "frame/console.h"
#include "frame/program.h"

namespace quasp::app {

using frame::ClearScreen;
using frame::kVersion;
using frame::ProgramName;
using frame::ScreenRows;
using frame::SetPrintArea;
using frame::ShowLine;
using frame::ShowText;
namespace {

constexpr const char* kNotice = " - FidoNet echomail for Ezycom message bases";

struct HelpLine {
  const char* word;
  const char* description;
};

// The help screen's command lines in their groups; AREAFILE has none.
const std::vector<std::vector<HelpLine>>& HelpGroups() {
  // The order here is the order on the screen and has no effect on the order in which commands
  // run.
  static const std::vector<std::vector<HelpLine>> groups = {
      {{"FIX", "Diagnose and fix messagebase errors."},
       {"PACK", "Pack messagebase according to limits in AREA.CFG"},
       {"ORPHAN", "List/kill 'orphaned' messagebases that do not match with AREA.CFG"}},
      {{"SCAN", "Scan marked areas which have waiting outbound mail."},
       {"SCANALL", "Scan ALL areas for outbound mail."}},
      {{"TOSS", "Toss inbound echomail into messagebase."}},
      {{"LINK", "Subject reply-link areas which need linking."},
       {"LINKALL", "Subject reply-link ALL areas."}},
      {{"STATS", "Echomail statistics; saved to STAT.TXT"}},
  };
  return groups;
}

// The help screen follows the command table: a command this build does not
// have is neither offered nor described.
bool Exists(const char* word) {
  for (const Command& command : CommandTable()) {
    // Comparing through string_view compares the characters; two plain pointers would be compared
    // by address.
    if (std::string_view(command.word) == word) return command.run != nullptr;
  }
  return false;
}

// Each piece brings its own leading blank, so the result can follow "QUASP" directly.
std::string UsageWords() {
  std::string usage;
  auto option = [&](const char* word) {
    if (Exists(word)) usage += std::string(" [") + word + "]";
  };
  // A pair shares one bracket only when both commands exist; otherwise the one that does gets its
  // own, as in " [SCAN]".
  auto either = [&](const char* a, const char* b) {
    if (Exists(a) && Exists(b)) {
      usage += std::string(" [") + a + " | " + b + "]";
    } else {
      option(a);
      option(b);
    }
  };
  option("FIX");
  option("PACK");
  option("ORPHAN");
  either("SCAN", "SCANALL");
  option("TOSS");
  either("LINK", "LINKALL");
  option("STATS");
  return usage;
}

void ArrowLine(const std::string& text) {
  ShowText(std::string(17, ' ') + "\x10", 6);
  ShowText("\x10", 14);
  ShowText("\x10", 15);
  ShowLine(" " + text, 2);
}

}  // namespace

std::string CommandDescription(const char* word) {
  // AREAFILE is in no group, so it is answered here: --help describes it while the help screen
  // leaves it out.
  if (std::string_view(word) == "AREAFILE") return "Write the GoldED area file.";
  for (const auto& group : HelpGroups()) {
    for (const HelpLine& line : group) {
      if (std::string_view(line.word) == word) return line.description;
    }
  }
  return std::string();
}

void ShowHelpScreen() {
  // Start-up left the print area beginning at row 11, so it is widened before anything is drawn.
  SetPrintArea(1, ScreenRows());
  ClearScreen();
  ShowLine("", 15);

  std::string title = ProgramName() + " " + kVersion + kNotice;
  // The title must not exceed 80 characters, because the subtraction is unsigned. A title of 60
  // characters gets 10 blanks in front.
  std::string bar = std::string((80 - title.size()) / 2, ' ') + title;
  bar.resize(79, ' ');
  ShowLine(bar, 30);

  ShowLine("", 15);
  ArrowLine("Native Linux echomail processor for FidoNet nodes");
  ArrowLine("Report problems to the Quasp-Mirl developers");

  ShowLine("", 15);
  ShowText("QUASP", 6);
  ShowLine(UsageWords(), 14);

  // Stays true until a command line has been shown. A blank line is drawn just before the first
  // shown line of a later group, so a group with no existing command leaves no gap.
  bool first = true;
  for (const auto& group : HelpGroups()) {
    bool separated = first;
    for (const HelpLine& line : group) {
      if (!Exists(line.word)) continue;
      if (!separated) ShowLine("", 15);
      separated = true;
      first = false;
      // "FIX:" and the others, padded to one column for the descriptions.
      std::string label = std::string(line.word) + ":";
      // The longest labels, "SCANALL:" and "LINKALL:", have 8 characters, so 9 leaves a blank
      // before the description.
      label.resize(9, ' ');
      ShowText(label, 14);
      ShowLine(line.description, 11);
    }
  }
}

}  // namespace quasp::app
