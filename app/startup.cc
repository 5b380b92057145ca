#include "app/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_options.h"
#include "app/dispatch.h"
#include "app/help_screen.h"
#include "config/area_config.h"
#include "config/area_table.h"
#include "config/golded_area.h"
#include "config/main_config.h"
#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "ezycom/ezycom_store.h"
#include "frame/console.h"
#include "frame/dates.h"
#include "frame/error_handler.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_lock.h"
#include "msgbase/run_state.h"
#include "node/node.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "scan/bundle.h"
#include "scan/export_journal.h"
#include "toss/text_buffer.h"

namespace quasp::app {

using frame::ClearScreen;
using frame::DateText;
using frame::DayName;
using frame::GetOutputMethod;
using frame::kMono;
using frame::LogAndShow;
using frame::LogRawLine;
using frame::ProgramName;
using frame::ReportDosError;
using frame::ScreenRows;
using frame::SelectPage;
using frame::SetCompileMarker;
using frame::SetPrintArea;
using frame::ShowLine;
using frame::Step;

namespace {

void WriteRunHeader() {
  frame::StepScope step(1003);
  LogRawLine("");
  LogRawLine("----------  " + DayName() + " " + DateText() + ", " + ProgramName() + " " +
             frame::kVersion + ":" + frame::kBuild);
}

// Rows 1 to 10 belong to the status box; log lines scroll below it.
void PrepareScreen() {
  frame::StepScope step(1008);
  SetCompileMarker(true);
  // In MONO nothing clears the screen, so end the title line here instead.
  if (GetOutputMethod() == kMono) platform::WriteOutput("\n");
  SelectPage(0);
  ClearScreen();
  SelectPage(1);
  ClearScreen();
  SelectPage(0);
  SetPrintArea(11, ScreenRows());
}

void WriteMemoryReport(const config::AreaTable& table) {
  frame::StepScope step(1010);
  LogAndShow(MemoryReport(platform::FreeMemory(), table.areas_in_use, table.slots));
  if (table.slots - 50 < table.areas_in_use) {
    LogAndShow("WARNING: Available memory for area records is getting low.");
  }
}

// AREA.CFG compiled when it changed, the GoldED area file written from what
// was compiled (so GoldED sees every area even when the table turns out too
// small to load them), the table loaded, and the BBS's export list created
// when it is missing.
void LoadAreas(node::Node& node) {
  const config::Settings& cfg = node.settings;
  config::AreaTable& table = node.areas;
  if (std::optional<std::vector<config::AreaRecord>> compiled =
          config::CompileAreaTableIfStale(cfg, table)) {
    config::WriteGoldedAreaFile(cfg, *compiled);
  }
  config::LoadAreaTable(cfg, table);
  // A run stopped after AREA.QSP was rewritten but before the GoldED area
  // file was: it is written now.
  if (!config::GoldedAreaFileCurrent() && !cfg.area_file.empty()) {
    config::WriteGoldedAreaFile(cfg, table);
  }
  frame::StepScope step(2306);
  node.bases.PrepareExportMarks(table.slots);
}

// Temporary files of whole-file replacements and the swap file that a run
// stopped in the middle left behind; with the run lock held, nobody else is
// writing them.
void RemoveLeftovers(const config::Settings& cfg) {
  frame::StepScope step(1014);
  std::vector<std::string> names = {"QUASP.QSP", "AREA.QSP",     "STAMPS.QSP",
                                    "LINK.LOG",  "HIGHWATR.QSP", "AREASTAT.QSP",
                                    "STAT.TXT",  "COMMIT.QSP",   "SERIAL.QSP"};
  const std::string& area_file = cfg.area_file;
  if (!area_file.empty()) names.push_back(area_file);
  for (const std::string& name : names) {
    const std::string temp = platform::TemporaryNameFor(name);
    if (platform::StampOf(temp).exists) platform::DeleteFile(temp);
  }
  frame::DeleteIfExists("SWAP.QSP");
  // Netmail files are written as N.$$$ and get their .MSG name when whole;
  // the one a killed scan recorded as whole is named by the scan's recovery.
  const std::string& netmail = cfg.netmail;
  const std::string recorded = scan::RecordedNetmailTemporary();
  for (const platform::FoundFile& f :
       platform::FindMatching(netmail + "*.$$$", platform::kAttrFiles)) {
    const std::string stem = f.name.substr(0, f.name.find('.'));
    if (frame::UpperCase(f.name) == recorded) continue;
    if (!stem.empty() && stem.find_first_not_of("0123456789") == std::string::npos) {
      platform::DeleteFile(netmail + f.name);
    }
  }
}

void StartUp(node::Node& node, frame::FailureHooks& hooks) {
  frame::StepScope step(1001);
  frame::SetOutputMethod(kMono);  // until the configuration names the method
  frame::InitVideo();
  step.Next(1002);
  platform::WriteOutput("\n" + ProgramName() + " " + frame::kVersion);
  frame::SetCurrentColour(15);
  config::RequireConfigFile();
  msgbase::AcquireRunLock();
  hooks.report_unlogged = msgbase::NoteReportUnlogged;
  WriteRunHeader();

  step.Next(1004);
  config::LoadConfiguration(node.settings, node.addresses);
  const config::Settings& cfg = node.settings;
  RemoveLeftovers(cfg);
  step.Next(1005);
  node.areas.Allocate(ComputeSlots(platform::FreeMemory(), cfg.max_areas));
  LoadAreas(node);
  step.Next(1006);
  msgbase::LoadAreaStats(node.run, node.areas);
  step.Next(1007);
  msgbase::LoadLinkList(node.areas);
  hooks.save_link_list = [&node] { msgbase::SaveLinkList(node.areas); };
  // A base a killed FIX or PACK left half replaced is put right before any
  // command reads or appends to it.
  node.bases.Recover();
  PrepareScreen();
}

// The duplicate database, with its progress drawn in the status box.
void OpenDupeDatabase(node::Node& node) {
  node.dupes.SetProgress({
      [] { msgbase::DrawProgressBox("", "Updating dupe database", "", ""); },
      [](int cells) { msgbase::SetBar(4, cells); },
      [](bool comparing) { msgbase::HighlightDupesLabel(comparing); },
  });
  // An unfinished toss names dupe keys by number in its checkpoint: the
  // database is not trimmed under it.
  node.dupes.Open(node.settings.system, node.settings.dupe_records,
                  msgbase::TossUnfinished() ? dupes::Trim::kDeferred : dupes::Trim::kWhenOverLimit);
}

// The commands of the run in their fixed order, except after an interrupted
// toss: TOSS, when named, then runs before FIX and PACK (each right after
// it), so that the toss is finished before they renumber the records it
// still claims. Without TOSS they leave the bases alone.
std::vector<Command> OrderedCommands(const std::string& prepared) {
  std::vector<Command> run = CommandsToRun(prepared);
  const bool tossing =
      std::any_of(run.begin(), run.end(), [](const Command& c) { return c.is_toss; });
  if (!tossing || !msgbase::TossUnfinished()) return run;
  std::vector<Command> ordered, held;
  bool tossed = false;
  for (const Command& command : run) {
    if (!tossed && command.rewrites_bases) {
      held.push_back(command);
      continue;
    }
    ordered.push_back(command);
    if (command.is_toss) {
      tossed = true;
      ordered.insert(ordered.end(), held.begin(), held.end());
    }
  }
  return ordered;
}

int RunCommands(node::Node& node, const std::string& prepared) {
  frame::StepScope step;
  int status = frame::kExitDone;
  for (const Command& command : OrderedCommands(prepared)) {
    step.Next(1101);
    status = std::max(status, command.run(node));
  }
  step.Next(1102);
  ShowLine("", 15);
  LogAndShow(ProgramName() + " complete.");
  return status;
}

// Closes what the bases and the duplicate database hold open, so their
// buffered writes reach the disk before the program ends.
void CloseAllFiles(node::Node& node) {
  node.bases.Close();
  node.dupes.Close();
}

int Run(node::Node& node, frame::FailureHooks& hooks, const std::vector<std::string>& words) {
  StartUp(node, hooks);
  WriteMemoryReport(node.areas);
  frame::StepScope step(1011);
  OpenDupeDatabase(node);
  // Packets an earlier run left (packing failed, or the run was killed)
  // go out before any command runs.
  step.Next(1013);
  scan::BundleOutbound(node);
  int status = frame::kExitDone;

  std::string prepared = PrepareCommandLine(words);
  if (WantsHelp(prepared)) {
    step.Next(1012);
    ShowHelpScreen();
  } else {
    // A typo in a crontab must not pass for a run that did its work: the
    // rest of the run goes on, and its status and standard error say so.
    for (const std::string& word : UnknownCommandWords(words)) {
      frame::LogAndShowProblem("Unknown command word " + word + " ignored");
      status = frame::kExitLeftForSysop;
    }
    status = std::max(status, RunCommands(node, prepared));
  }
  CloseAllFiles(node);
  // Input kept aside before the first command (by the start-up bundling)
  // counts too.
  return std::max(status, node.CompletedStatus());
}

}  // namespace

namespace {

void WriteTo(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// --help, --version and -C DIR, before anything touches a node. Returns the
// exit status when the run ends here.
std::optional<int> HandleOptions(const CommandOptions& options) {
  if (options.bad_usage) {
    // getopt has said what was wrong.
    WriteTo(stderr, "Try 'quasp --help' for more information.\n");
    return frame::kExitFailure;
  }
  if (options.help) {
    WriteTo(stdout, UsageText());
    return frame::kExitDone;
  }
  if (options.version) {
    WriteTo(stdout, VersionText());
    return frame::kExitDone;
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    WriteTo(stderr, "quasp: cannot change to the directory " + options.directory + ": " +
                        std::strerror(errno) + "\n");
    return frame::kExitFailure;
  }
  return std::nullopt;
}

// --quiet: standard output goes to /dev/null for the run, the output of the
// programs it runs with it; the descriptor is given back at the end, for a
// caller that runs more than one command line in its process.
class QuietOutput {
 public:
  explicit QuietOutput(bool quiet) {
    if (!quiet) return;
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    if (saved_ < 0) return;
    platform::FlushOutput();
    dup2(saved_, 1);
    close(saved_);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

int RunProgram(int argc, char** argv) {
  // The node's bases outlive the node: what a run that ended early left
  // buffered is written when they close, after the handlers have reported,
  // and still under the run lock, which the process holds until it exits.
  ezycom::EzycomStore bases;
  return RunProgramWith(bases, argc, argv);
}

int RunProgramWith(msgbase::BaseStore& bases, int argc, char** argv) {
  const CommandOptions options =
      ParseCommandOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (std::optional<int> status = HandleOptions(options)) return *status;
  const QuietOutput quiet(options.quiet);
  // A closed standard output (quasp toss | head) must not kill a toss in the
  // middle of a packet: writes to it just fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  platform::InstallInterruptHandlers(frame::kLogName);
  int status = 0;
  // Outside the handlers: what the handler saves or reports on failure is
  // the node's.
  node::Node node(bases);
  frame::FailureHooks hooks;
  try {
    try {
      status = Run(node, hooks, options.words);
    } catch (const std::bad_alloc&) {
      throw platform::RuntimeError(platform::kOutOfMemory, "", platform::CurrentStep());
    }
  } catch (const platform::RuntimeError& error) {
    status = frame::HandleRuntimeError(error, hooks);
  } catch (const platform::ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    frame::FatalError(e.what());
  }
  frame::FinishConsole();
  return status;
}

}  // namespace quasp::app
