#include "app/help_screen.h"

#include <string>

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

void ArrowLine(const std::string& text) {
  ShowText(std::string(17, ' ') + "\x10", 6);
  ShowText("\x10", 14);
  ShowText("\x10", 15);
  ShowLine(" " + text, 2);
}

void CommandLine(const char* label, const char* description) {
  ShowText(label, 14);
  ShowLine(description, 11);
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
  ShowLine(" [FIX] [PACK] [ORPHAN] [SCAN | SCANALL] [TOSS] [LINK | LINKALL] [STATS]", 14);

  CommandLine("FIX:     ", "Diagnose and fix messagebase errors.");
  CommandLine("PACK:    ", "Pack messagebase according to limits in AREA.CFG");
  CommandLine("ORPHAN:  ", "List/kill 'orphaned' messagebases that do not match with AREA.CFG");
  ShowLine("", 15);
  CommandLine("SCAN:    ", "Scan marked areas which have waiting outbound mail.");
  CommandLine("SCANALL: ", "Scan ALL areas for outbound mail.");
  ShowLine("", 15);
  CommandLine("TOSS:    ", "Toss inbound echomail into messagebase.");
  ShowLine("", 15);
  CommandLine("LINK:    ", "Subject reply-link areas which need linking.");
  CommandLine("LINKALL: ", "Subject reply-link ALL areas.");
  ShowLine("", 15);
  CommandLine("STATS:   ", "Echomail statistics; saved to STAT.TXT");
}

}  // namespace quasp::app
