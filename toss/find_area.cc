// Area lookup by tag and the creation of areas that a toss meets for the
// first time. A created area is usable at once; its AREA.CFG entry makes it
// an ordinary configured area once the toss run compiles the list again.
#include "toss/find_area.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/run_state.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "toss/tossing.h"

namespace quasp::toss {

using platform::Step;

namespace {

constexpr size_t kTagWidth = config::kAreaTagWidth;
constexpr size_t kDescWidth = config::kAreaDescWidth;
constexpr int kIllegalFunctionCall = 5;

std::string LeftTrim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

bool HasControlCharacter(std::string_view tag) {
  for (unsigned char c : tag) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The first base number whose header file does not exist and that no area of
// the table uses: an area configured with a base that has had no mail yet
// still owns its number, so two echoes never share a base.
int FirstFreeBaseNumber(Tossing& t) {
  std::set<int> used;
  const config::AreaTable& table = t.node.areas;
  for (int i = 1; i <= table.count(); ++i) used.insert(table.area(i).BaseNumber);
  const std::vector<int>& created = t.created.bases;
  int n = 1;
  while (t.node.bases.Exists(n) || used.count(n) != 0 ||
         std::find(created.begin(), created.end(), n) != created.end()) {
    ++n;
  }
  t.created.bases.push_back(n);
  return n;
}

std::string DefaultDescription(std::string_view tag) {
  if (tag == "PERSONAL") return "Personal mail";
  if (tag == "DUPES") return "Duplicate messages";
  if (tag.substr(0, 8) == "NETMAIL_") return "Netmail - " + std::string(tag.substr(8));
  return "Area " + std::string(tag);
}

// The description of `tag` from the AREADESC file: the first line that holds
// the tag as a blank-delimited word gives the text after its first blank.
// Returns false when no line matches. A missing file raises error 53.
bool DescriptionFromFile(const std::string& file_name, std::string_view tag, std::string* desc) {
  config::ConfigFile reader(file_name);
  const std::string word = " " + std::string(tag) + " ";
  std::string line;
  while (reader.ReadLine(&line)) {
    line = LeftTrim(line);
    if ((" " + line).find(word) == std::string::npos) continue;
    // The match holds a blank after the tag, so the line has a first blank.
    *desc = LeftTrim(std::string_view(line).substr(line.find(' ') + 1));
    reader.Close();
    return true;
  }
  reader.Close();
  return false;
}

int CreateArea(Tossing& t, std::string_view tag, config::AreaKind kind, const AreaOrigin& origin) {
  config::AreaTable& table = t.node.areas;
  frame::StepScope step(5702);
  // The tosser refuses such tags before it gets here; a tag that still holds
  // one must not reach AREA.CFG, where a CR or LF would add lines of its own.
  if (HasControlCharacter(tag)) {
    platform::Raise(kIllegalFunctionCall, t.node.settings.system + "AREA.CFG");
  }
  // The table was sized at start-up; writing past it would corrupt memory.
  // The caller keeps the mail that needed the area and goes on.
  if (table.count() >= table.slots) {
    frame::LogAndShow("No free area slot for new area " + std::string(tag) +
                      "; increase memory or MAXAREAS.");
    return 0;
  }
  step.Next(5703);
  const int n = FirstFreeBaseNumber(t);
  t.created.changed = true;
  step.Next(5704);
  t.node.bases.WriteLastRead(n, 1);

  step.Next(5705);
  config::AreaRecord area = config::BlankArea();
  area.BaseNumber = static_cast<int16_t>(n);
  area.AreaDesc = config::FieldText(DefaultDescription(tag), kDescWidth);
  area.AreaTag = config::FieldText(tag, kTagWidth);
  area.Aka = origin.local;
  area.Aka.domain.clear();
  area.Uplink = origin.uplink;
  area.Uplink.domain.clear();
  if (n <= msgbase::kHighestBaseNumber) {
    msgbase::StatsRecord& stats = t.node.run.stats[n];
    stats.toss_count = stats.scan_count = stats.dupe_count = 0;
  }

  step.Next(5706);
  frame::LogAndShow("New area " + std::string(tag) + ", " +
                    (kind == config::AreaKind::kEcho ? fido::AddressText(area.Aka) + ", " : "") +
                    "base #" + std::to_string(n));

  step.Next(5707);
  const std::string& desc_file = t.node.settings.area_desc;
  std::string desc;
  if (kind == config::AreaKind::kEcho && !desc_file.empty() &&
      DescriptionFromFile(desc_file, tag, &desc)) {
    // The description file may come from anywhere; AREA.CFG gets no control
    // character from it (a CR or LF would add lines of its own).
    area.AreaDesc = config::FieldText(frame::WithoutControls(desc), kDescWidth);
  }
  const int index = table.Add(area);
  table.tossed[index] = 0;
  table.scanned[index] = 0;
  table.needs_linking[index] = false;

  step.Next(5708);
  config::AppendAreaEntry(t.node.settings, area, kind);
  return index;
}

}  // namespace

bool IsSpecialAreaTag(std::string_view tag) {
  return tag == "PERSONAL" || tag == "DUPES" || tag.starts_with("NETMAIL_") ||
         tag.starts_with("LOCAL_");
}

int FindArea(Tossing& t, std::string_view tag, config::AreaKind kind, const AreaOrigin& origin) {
  frame::StepScope step(5701);
  const int found = t.node.areas.Find(tag);
  return found != 0 ? found : CreateArea(t, tag, kind, origin);
}

}  // namespace quasp::toss
