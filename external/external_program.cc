/*
 * Builds shell command lines for outside programs, runs them and logs what went wrong.
 * UnpackCommand relies on SubstituteMark to place the bundle, while RunExternal wraps RunAndReport
 * between SwapOut and SwapIn. A failed run comes back as a status, so the tables are read in again
 * after it too.
 */
#include "external/external_program.h"

#include "external/swap.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "msgbase/progress_box.h"
#include "platform/dos_path.h"
#include "platform/system.h"

namespace quasp::external {

std::optional<std::string> SubstituteMark(std::string_view command, std::string_view insert) {
  // The search uses an upper-cased copy but the offset cuts the original text, so both must have
  // equal length. In "zip -j %S %s" the mark is at 7 and the rest, " %s", starts at 9.
  const size_t mark = frame::UpperCase(command).find("%S");
  if (mark == std::string::npos) return std::nullopt;
  return std::string(command.substr(0, mark)) + std::string(insert) +
         std::string(command.substr(mark + 2));
}

std::string UnpackCommand(std::string_view unpack, const std::string& bundle,
                          const std::string& temp) {
  // Quoted before insertion, so blanks or "$" in a path reach the program as one plain argument.
  const std::string quoted_bundle = platform::ShellQuote(platform::HostPath(bundle));
  const std::string quoted_temp =
      platform::ShellQuote(platform::HostDirectoryForOthers(frame::DirPath(temp)));
  // No "%S": the bundle goes last but for the TEMP directory.
  const std::string command =
      SubstituteMark(unpack, quoted_bundle).value_or(std::string(unpack) + " " + quoted_bundle);
  return command + " " + quoted_temp;
}

namespace {

// Lines of a failing program's output that go into the log.
constexpr size_t kTailLines = 5;

}  // namespace

int RunAndReport(std::string_view setting, const std::string& command, int32_t limit) {
  frame::StepScope step(5426);
  msgbase::EnterBox();
  frame::SelectPage(1);
  const platform::CommandOutcome run = platform::RunCommandKeepingTail(command, kTailLines, limit);
  // Page 0 and the box return before any logging below.
  frame::SelectPage(0);
  msgbase::LeaveBox();
  const std::string name(setting);
  if (run.status != 0) {
    step.Next(5427);
    // The stop code is tested before the sign, giving a timeout its own wording.
    const std::string status = run.status == platform::kCommandStopped
                                   ? "did not end within " + std::to_string(limit) + " s; stopped"
                               : run.status < 0
                                   ? "could not be started"
                                   : "failed with exit status " + std::to_string(run.status);
    frame::LogAndShow("? " + name + " " + status + ": " + command);
    // The program's own words say why (an unpacker not installed): they go
    // wherever the failure goes.
    for (const std::string& line : run.tail) frame::LogAndShowProblem("  " + line);
  }
  // Separate from the status: a program that exits with 0 can still leave processes behind.
  if (run.left_running) {
    step.Next(5428);
    frame::LogAndShow("? " + name + " left processes running; stopped them: " + command);
  }
  return run.status;
}

int RunExternal(std::string_view setting, const std::string& command, int32_t limit,
                Swappable& tables) {
  frame::StepScope step(5408);
  SwapOut(tables);
  step.Next(5409);
  const int status = RunAndReport(setting, command, limit);
  step.Next(5410);
  // Reads the file SwapOut wrote, then deletes it.
  SwapIn(tables);
  return status;
}

}  // namespace quasp::external
