#include "config/config_file.h"

#include "config/settings.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::config {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ConfigFile::ConfigFile(const std::string& dos_name)
    : name_(dos_name), reader_(dos_name, kMaxConfigLine) {}

bool ConfigFile::ReadLine(std::string* line) {
  if (reader_.ReadLine(line)) {
    // Saved by an editor as UTF-8 with a byte order mark, the first keyword
    // would not be recognised (a GoldED file's ADDRESS line lost).
    if (first_line_ && line->rfind(kByteOrderMark, 0) == 0) line->erase(0, kByteOrderMark.size());
    first_line_ = false;
    return true;
  }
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

int CheckAreaDescFile(Settings& cfg) {
  frame::StepScope step(2132);
  std::string& name = cfg.area_desc;
  if (name.empty()) return 0;
  if (!platform::PathExists(name)) {
    ReportConfigWarning("AREADESC file " + frame::ShownPath(name) +
                        " not found; new areas get the description \"Area <tag>\"");
    // The toss reads the file for each area it creates; without it that
    // would end the run with mail half tossed.
    name.clear();
    return 1;
  }
  ConfigFile probe(name);
  probe.Close();
  return 0;
}

void ReportConfigWarning(std::string_view text) {
  frame::LogAndShow("! Warning: " + std::string(text));
}

}  // namespace quasp::config
