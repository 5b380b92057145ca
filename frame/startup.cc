#include "frame/startup.h"

#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "config/area_config.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/dispatch.h"
#include "frame/error_handler.h"
#include "frame/help_screen.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "frame/program.h"
#include "msgbase/message_base.h"
#include "platform/error.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "scan/run_state.h"
#include "toss/dupe_database.h"
#include "toss/text_buffer.h"

namespace quasp::frame {
namespace {

uint32_t message_id_serial = 0;

void WriteRunHeader() {
  Step(1003);
  LogRawLine("");
  LogRawLine("----------  " + DayName() + " " + DateText() + ", " + ProgramName() +
             " " + kVersion + ":" + kBuild);
}

// Rows 1 to 10 belong to the status box; log lines scroll below it.
void PrepareScreen() {
  Step(1008);
  SetCompileMarker(true);
  // In MONO nothing clears the screen, so end the title line here instead.
  if (GetOutputMethod() == kMono) platform::WriteOutput("\r\n");
  SelectPage(0);
  ClearScreen();
  SelectPage(1);
  ClearScreen();
  SelectPage(0);
  SetPrintArea(11, ScreenRows());
}

void AllocateMessageBuffer() {
  Step(1009);
  int result = toss::AllocateTextBuffer(config::Cfg().max_msg_size / 16);
  if (result != -1) {
    ReportDosError("Message buffer memory allocation failed", result);
    throw platform::ProgramEnd{1};
  }
}

void WriteMemoryReport() {
  Step(1010);
  const config::AreaTable& table = config::Areas();
  LogAndShow(MemoryReport(platform::FreeMemory(), table.areas_in_use, table.slots));
  if (table.slots - 50 < table.areas_in_use) {
    LogAndShow("WARNING: Available memory for area records is getting low.");
  }
}

void StartUp() {
  Step(1001);
  SetOutputMethod(kMono);  // until the configuration names the method
  InitVideo();
  Step(1002);
  platform::WriteOutput("\r\n" + ProgramName() + " " + kVersion);
  SetCurrentColour(15);
  message_id_serial = DosPackedNow();
  WriteRunHeader();

  Step(1004);
  config::LoadConfiguration();
  Step(1005);
  config::Areas().Allocate(ComputeSlots(platform::FreeMemory(), config::Cfg().max_areas));
  config::LoadAreaTable();
  Step(1006);
  scan::LoadAreaStats();
  Step(1007);
  scan::LoadLinkList();
  OnLinkListLoaded(scan::SaveLinkList);
  PrepareScreen();
  AllocateMessageBuffer();
}

void RunCommands(const std::string& prepared) {
  for (const Command& command : CommandsToRun(prepared)) {
    Step(1101);
    if (command.run != nullptr) {
      command.run();
    } else {
      LogAndShow(std::string(command.word) + ": not available in this version; nothing done.");
    }
  }
  Step(1102);
  ShowLine("", 15);
  LogAndShow(ProgramName() + " complete.");
}

// Closes what the base layer and the duplicate database hold open, so their
// buffered writes reach the disk before the program ends.
void CloseAllFiles() {
  msgbase::CloseBase();
  toss::CloseDupeDatabase();
}

int Run(const std::vector<std::string>& words) {
  StartUp();
  WriteMemoryReport();
  Step(1011);
  toss::OpenDupeDatabase();
  // Packets left over from an earlier run are bundled here once the
  // scanner's bundler is part of the program.

  std::string prepared = PrepareCommandLine(words);
  if (WantsHelp(prepared)) {
    Step(1012);
    ShowHelpScreen();
  } else {
    RunCommands(prepared);
  }
  CloseAllFiles();
  return 0;
}

}  // namespace

uint32_t MessageIdSerial() { return message_id_serial++; }

int RunProgram(int argc, char** argv) {
  // A closed standard output (quasp toss | head) must not kill a toss in the
  // middle of a packet: writes to it just fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  int status = 0;
  try {
    try {
      status = Run(words);
    } catch (const std::bad_alloc&) {
      throw platform::RuntimeError(platform::kOutOfMemory, "", platform::CurrentStep());
    }
  } catch (const platform::RuntimeError& error) {
    status = HandleRuntimeError(error);
  } catch (const platform::ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    FatalError(e.what());
  }
  toss::ReleaseTextBuffer();
  FinishConsole();
  return status;
}

}  // namespace quasp::frame
