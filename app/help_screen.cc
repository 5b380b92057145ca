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

// The help screen follows the command table: a command this build does not
// have is neither offered nor described.
bool Exists(const Command& command) { return command.run != nullptr; }

// " [FIX] [PACK] ... [SCAN | SCANALL] ...": the help screen's commands, an
// alternative beside the one before it.
std::string UsageWords() {
  const std::vector<Command> commands = HelpScreenCommands();
  std::string usage;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!Exists(commands[i])) continue;
    usage += std::string(" [") + commands[i].word;
    if (i + 1 < commands.size() && commands[i + 1].alternative && Exists(commands[i + 1])) {
      usage += std::string(" | ") + commands[++i].word;
    }
    usage += "]";
  }
  return usage;
}

void ArrowLine(const std::string& text) {
  ShowText(std::string(17, ' ') + "\x10", 6);
  ShowText("\x10", 14);
  ShowText("\x10", 15);
  ShowLine(" " + text, 2);
}

}  // namespace

void ShowHelpScreen() {
  SetPrintArea(1, ScreenRows());
  ClearScreen();
  ShowLine("", 15);

  std::string title = ProgramName() + " " + kVersion + kNotice;
  std::string bar = std::string((80 - title.size()) / 2, ' ') + title;
  bar.resize(79, ' ');
  ShowLine(bar, 30);

  ShowLine("", 15);
  ArrowLine("Native Linux echomail processor for FidoNet nodes");
  ArrowLine("Report problems to the Quasp-Mirl developers");

  ShowLine("", 15);
  ShowText("QUASP", 6);
  ShowLine(UsageWords(), 14);

  int group = 0;  // of the command shown last
  for (const Command& command : HelpScreenCommands()) {
    if (!Exists(command)) continue;
    if (group != 0 && command.help_group != group) ShowLine("", 15);
    group = command.help_group;
    // "FIX:" and the others, padded to one column for the descriptions.
    std::string label = std::string(command.word) + ":";
    label.resize(9, ' ');
    ShowText(label, 14);
    ShowLine(command.description, 11);
  }
}

}  // namespace quasp::app
