// Writing AREA.CFG: the comment header of a new file, and the entry of each
// area a toss creates.
#include "config/area_config.h"

#include <string>

#include "fido/address.h"
#include "frame/dates.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::config {

namespace {

// The Uplink or LocalAKA line of a new entry. The addresses come from a
// packet's header, which may hold anything (zone 0 from an old packer, -1):
// one the compile would refuse is written as a comment, or that packet would
// stop every run after it.
std::string AddressLine(const std::string& keyword, fido::Address address) {
  address.domain.clear();
  const std::string text = fido::AddressText(address);
  std::string why;
  if (fido::ParseWholeAddress(text, &why)) return keyword + text;
  return "; " + frame::RightTrim(keyword) + " " + text + " left out: " + why;
}

}  // namespace

void AppendAreaEntry(const Settings& cfg, const AreaRecord& area, AreaKind kind) {
  frame::StepScope step(2309);
  const platform::LocalTime now = platform::Now();
  const std::string time = frame::TwoDigits(now.hour) + ":" + frame::TwoDigits(now.minute) + ":" +
                           frame::TwoDigits(now.second);
  const std::string date = frame::TwoDigits(now.day) + "-" + frame::MonthName(now.month) + "-" +
                           std::to_string(now.year);
  std::string entry;
  auto line = [&entry](const std::string& text) { entry += text + "\r\n"; };
  line("Area       " + area.AreaTag);
  line(";   ---    Created at " + time + " on " + date);
  line("Desc       " + area.AreaDesc);
  if (kind == AreaKind::kEcho) line(AddressLine("Uplink     ", area.Uplink));
  if (kind != AreaKind::kSpecial) line(AddressLine("LocalAKA   ", area.Aka));
  line("Base       " + frame::IntText(area.BaseNumber));
  line("MsgsToKeep " + frame::IntText(cfg.msgs_to_keep));
  line("");
  // Whole or not at all: a torn entry (an Area line without its Base) would
  // make the next run create the area a second time.
  platform::AppendWhole(AreaCfgName(cfg), entry);
  // On disk before the mail stored in the new base is taken for safe (its
  // packet deleted): after a power cut the base would be no area's.
  platform::SyncFile(AreaCfgName(cfg));
}

void WriteAreaCfgHeader(const std::string& file) {
  frame::StepScope step(2307);
  const std::string rule = "; " + std::string(65, '=');
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\r\n"; };
  line(rule);
  line("; " + frame::ProgramName() + " area text configuration file.");
  line(rule);
  line("; IMPORTANT: Place any comments _underneath_ the 'AREA' keyword for");
  line(";            for that area.");
  line(rule);
  line("");
  // Whole or not at all: a header torn mid-line would swallow the Area line
  // of the first entry appended to it.
  platform::ReplaceWholeFile(file, text);
}

}  // namespace quasp::config
