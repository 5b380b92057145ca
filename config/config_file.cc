#include "config/config_file.h"

#include "frame/console.h"
#include "platform/binary_file.h"
#include "platform/error.h"

namespace quasp::config {

ConfigFile::ConfigFile(const std::string& dos_name)
    : name_(dos_name), reader_(dos_name, kMaxConfigLine) {}

bool ConfigFile::ReadLine(std::string* line) {
  if (reader_.ReadLine(line)) return true;
  if (!reader_.binary()) return false;
  reader_.Close();
  frame::ShowLine("", 12);
  frame::LogAbortLine(name_ + " is not a text file.");
  throw platform::ProgramEnd{1};
}

std::string AddressPart(std::string_view value) {
  value = value.substr(0, value.find(';'));
  const size_t end = value.find_last_not_of(" \t");
  return std::string(end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1));
}

void ReportConfigError(std::string_view text) {
  frame::ShowLine("", 12);
  frame::ShowText(text, 12);
  // A run from cron has no screen: the log and standard error keep the reason.
  frame::LogAbortRecord(text);
}

void EndOnConfigErrors(std::string_view summary) {
  frame::ShowLine("", 12);
  frame::ShowLine(summary, 12);
  frame::LogAbortRecord(summary);
  throw platform::ProgramEnd{1};
}

void ReportConfigWarning(std::string_view text) {
  frame::LogAndShow("! Warning: " + std::string(text));
}

}  // namespace quasp::config
