#include "external/external_program.h"

#include "external/swap.h"
#include "frame/console.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "msgbase/progress_box.h"
#include "platform/dos_path.h"
#include "platform/system.h"

namespace quasp::external {

std::optional<std::string> SubstituteMark(std::string_view command, std::string_view insert) {
  const size_t mark = frame::UpperCase(command).find("%S");
  if (mark == std::string::npos) return std::nullopt;
  return std::string(command.substr(0, mark)) + std::string(insert) +
         std::string(command.substr(mark + 2));
}

std::string UnpackCommand(std::string_view unpack, const std::string& bundle,
                          const std::string& temp) {
  const std::string quoted_bundle = platform::ShellQuote(platform::HostPath(bundle));
  const std::string quoted_temp =
      platform::ShellQuote(platform::HostDirectoryForOthers(frame::DirPath(temp)));
  // No "%S": the bundle goes last but for the TEMP directory.
  const std::string command =
      SubstituteMark(unpack, quoted_bundle).value_or(std::string(unpack) + " " + quoted_bundle);
  return command + " " + quoted_temp;
}

void RunExternal(const std::string& command) {
  frame::StepScope step(5408);
  SwapOut();
  msgbase::EnterBox();
  frame::SelectPage(1);
  step.Next(5409);
  platform::RunCommand(command);
  frame::SelectPage(0);
  msgbase::LeaveBox();
  step.Next(5410);
  SwapIn();
}

}  // namespace quasp::external
