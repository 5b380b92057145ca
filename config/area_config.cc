#include "config/area_config.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "config/config_file.h"
#include "config/main_config.h"
#include "config/node_addresses.h"
#include "config/settings.h"
#include "config/source_stamps.h"
#include "fido/address.h"
#include "frame/console.h"
#include "frame/dates.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace quasp::config {
namespace {

constexpr size_t kStampSize = 4;

AreaRecord NewArea(const Settings& cfg, std::string_view tag) {
  AreaRecord area = BlankArea();
  area.AreaTag = FieldText(NormalTag(tag), kAreaTagWidth);
  area.AreaTear = FieldText(cfg.tear, kAreaTearWidth);
  area.MsgsToKeep = cfg.msgs_to_keep;
  return area;
}

// An UPLINK or LOCALAKA value as CheckAreaLines let it pass: a whole
// address, or none (0:0/0.0) when the field is empty.
fido::Address AreaAddress(std::string_view value) {
  std::optional<fido::Address> address = fido::ParseWholeAddress(AddressPart(value), nullptr);
  fido::Address a = address ? *address : fido::Address{};
  a.domain.clear();  // the record keeps none
  return a;
}

void ApplyAreaLine(const ConfigLine& line, AreaRecord& area) {
  const std::string& key = line.keyword;
  const std::string& value = line.value;
  if (key == "DESC") {
    area.AreaDesc = FieldText(value, kAreaDescWidth);
  } else if (key == "BASE") {
    area.BaseNumber = frame::TextValue(value);
  } else if (key == "SEENBY" || key == "SEEN-BY") {
    area.KeepSeenBy = true;
  } else if (key == "UPLINK") {
    area.Uplink = AreaAddress(value);
  } else if (key == "LOCALAKA") {
    area.Aka = AreaAddress(value);
  } else if (key == "MSGSTOKEEP") {
    area.MsgsToKeep = frame::TextValue(value);
  } else if (key == "ORIGIN") {
    area.AreaOrigin = FieldText(value, kAreaOriginWidth);
  } else if (key == "TEAR") {
    area.AreaTear = FieldText(value, kAreaTearWidth);
  }
}

std::vector<std::string> ReadLines(const std::string& name) {
  ConfigFile reader(name);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  reader.Close();
  return lines;
}

uint16_t StoredStamp(const char* stamp, size_t at) { return platform::DecodeFixed16(stamp + at); }

std::string AreasText(int n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

// A missing AREA.CFG while the compiled list holds areas (a SYSTEM setting
// changed, the file deleted) ends the run before anything is written: a new
// AREA.CFG with only its header would throw the areas away.
void RefuseMissingAreaCfg(const std::string& cfg_name, int held) {
  if (held == 0) return;
  ReportConfigError("AREA.CFG not found (" + frame::ShownPath(cfg_name) +
                    "); the compiled list holds " + AreasText(held) +
                    " (restore AREA.CFG, or delete AREA.QSP to start without areas)");
  EndOnConfigErrors("1 error(s) in AREA.CFG. Aborted.");
}

// Why `in_use` areas do not fit into `slots`. The slots are the free memory's
// share, MAXAREAS or 999, whichever is least: only when memory is the limit
// is more memory the cure.
std::string TooManyAreasText(int slots, int in_use, int max_areas) {
  const std::string held = "AREA.QSP holds " + AreasText(in_use) + "; ";
  if (slots >= kMaxAreaCount) {
    return held + "at most " + std::to_string(kMaxAreaCount) + " areas can be used.";
  }
  if (slots >= max_areas) {
    return held + "MAXAREAS in QUASP.CFG allows " + std::to_string(max_areas) + ".";
  }
  return "Can't allocate enough memory to read AREA.QSP! " + std::to_string(slots) + "/" +
         std::to_string(in_use) + " records.";
}

// Reads the areas of AREA.QSP into the table, or ends the program when they
// do not fit into the slots.
void ReadCompiledAreas(const Settings& settings, AreaTable& table) {
  platform::BinaryFile file(kCompiledAreaFile, platform::BinaryFile::Mode::kReadWrite);
  table.Clear();
  table.areas_in_use = 0;
  uint64_t length = file.Length();
  if (length <= 5) return;
  int in_use = static_cast<int>((length - kStampSize) / kAreaQspEntrySize);
  table.areas_in_use = in_use;
  if (in_use > table.slots) {
    frame::ShowLine("", 0);
    frame::LogAbortLine(TooManyAreasText(table.slots, in_use, settings.max_areas));
    throw platform::ProgramEnd{1};
  }
  frame::StepScope step(2305);
  file.Seek(kStampSize);
  char entry[kAreaQspEntrySize];
  for (int i = 1; i <= in_use; ++i) {
    file.ReadZeroFill(entry, sizeof entry);
    table.Add(DecodeAreaEntry(entry));
  }
}

struct TextLimit {
  const char* keyword;
  size_t width;
};
constexpr TextLimit kAreaTextLimits[] = {{"DESC", 40}, {"ORIGIN", 60}, {"TEAR", 20}};

// Reports the faults of AREA.CFG on the screen, in the log and on standard
// error and ends the program: the table must never be built from them. The
// values cut to their fields are reported as warnings.
void ReportAreaLines(const AreaLineReport& report, int earlier_warnings) {
  for (const std::string& e : report.errors) ReportConfigError(e);
  if (!report.errors.empty()) {
    EndOnConfigErrors(std::to_string(report.errors.size()) + " error(s) in AREA.CFG. Aborted.");
  }
  for (const std::string& w : report.warnings) ReportConfigWarning(w);
  ReportConfigWarnings(earlier_warnings + static_cast<int>(report.warnings.size()));
}

// The areas a compiled list holds by its length, sound or not: what an
// AREA.CFG found empty would throw away.
int CompiledAreaCount(const std::string& bytes) {
  return bytes.size() <= 5 ? 0 : static_cast<int>((bytes.size() - kStampSize) / kAreaQspEntrySize);
}

// An AREA.CFG without areas (cut to nothing by a crash, emptied by a
// mistake) while the compiled list holds some is refused: taken as "no
// areas", the next toss would create every area again on new bases. A node
// without areas yet has no compiled list, or an empty one.
void RefuseEmptyAreaCfg(const std::vector<std::string>& lines, size_t areas,
                        AreaLineReport& report) {
  const int held = CompiledAreaCount(ReadCompiledCopy(kCompiledAreaFile, kAreaQspSum).bytes);
  if (areas > 0 || held == 0) return;
  const bool blank = lines.empty() || (lines.size() == 1 && frame::Trim(lines[0]).empty());
  report.errors.push_back(std::string(blank ? "AREA.CFG is empty" : "AREA.CFG has no AREA line") +
                          "; the compiled list holds " + AreasText(held) +
                          " (restore AREA.CFG, or delete AREA.QSP to start without areas)");
}

}  // namespace

AreaLineReport CheckAreaLines(const std::vector<std::string>& lines) {
  AreaLineReport report;
  std::string tag;    // of the area being read
  int area_line = 0;  // its AREA line, 0 before the first
  int base_line = 0;  // its BASE line, 0 while it has none
  int areas = 0;
  // Where each tag and each base number was first given. Tags are compared
  // as the area lookup compares them (trimmed, upper case), so no two areas
  // can answer to one tag; two areas on one base would mix their mail, and
  // a reply would go to one uplink only.
  std::map<std::string, int> tag_lines;
  std::map<int32_t, std::pair<int, std::string>> base_lines;
  auto said = [&](int n, const std::string& what) {
    return "AREA.CFG line " + std::to_string(n) + ": " + what +
           (tag.empty() ? "" : " (area " + tag + ")");
  };
  auto fault = [&](int n, const std::string& what) { report.errors.push_back(said(n, what)); };
  auto end_area = [&]() {
    if (area_line != 0 && base_line == 0) fault(area_line, "no BASE line");
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const std::string trimmed = frame::Trim(lines[i]);
    if (!trimmed.empty() && trimmed[0] == ';') continue;
    const ConfigLine line = SplitConfigLine(trimmed);
    if (line.keyword == "AREA") {
      end_area();
      tag = NormalTag(line.value);
      area_line = n;
      base_line = 0;
      if (++areas == kMaxAreaCount + 1) {
        fault(n, "area " + std::to_string(areas) + "; at most " + std::to_string(kMaxAreaCount) +
                     " areas can be configured");
      }
      if (tag.empty()) fault(n, "AREA line without a tag");
      if (tag.size() > kAreaTagWidth) {
        fault(n, "tag longer than " + std::to_string(kAreaTagWidth) + " characters");
      }
      if (!tag.empty()) {
        auto [first, is_new] = tag_lines.emplace(tag, n);
        if (!is_new) fault(n, "tag already given in line " + std::to_string(first->second));
      }
      continue;
    }
    if (area_line == 0) continue;  // lines before the first area belong to none
    int32_t value = 0;
    if (line.keyword == "BASE") {
      if (base_line != 0) {
        fault(n, "a second BASE line (the first is line " + std::to_string(base_line) + ")");
      }
      base_line = n;
      if (!ParseWholeNumber(line.value, 1, kHighestConfigBase, &value)) {
        fault(n, "BASE " + line.value + " is not " + RangeText(1, kHighestConfigBase));
      } else if (auto [first, is_new] = base_lines.emplace(value, std::pair(n, tag));
                 !is_new && first->second.second != tag) {
        fault(n, "BASE " + line.value + " is also the base of " + first->second.second + " (line " +
                     std::to_string(first->second.first) + ")");
      }
    } else if (line.keyword == "MSGSTOKEEP") {
      if (!ParseWholeNumber(line.value, 0, 32767, &value)) {
        fault(n, "MSGSTOKEEP " + line.value + " is not " + RangeText(0, 32767));
      }
    } else if (line.keyword == "UPLINK" || line.keyword == "LOCALAKA") {
      // Empty means none; anything else must be a whole address, or mail
      // would go to (or come from) a node nobody configured.
      const std::string address = AddressPart(line.value);
      std::string why;
      if (!address.empty() && !fido::ParseWholeAddress(address, &why)) {
        fault(n, line.keyword + " " + address + " is not an address: " + why);
      }
    }
    // A text cut to its field still says what it said; the area goes on.
    for (const TextLimit& limit : kAreaTextLimits) {
      if (line.keyword == limit.keyword && line.value.size() > limit.width) {
        report.warnings.push_back(
            said(n, line.keyword + " cut to its " + std::to_string(limit.width) + " characters"));
      }
    }
  }
  end_area();
  return report;
}

std::vector<AreaRecord> ParseAreaLines(const Settings& settings,
                                       const std::vector<std::string>& lines) {
  std::vector<AreaRecord> areas(1, BlankArea());
  for (const std::string& text : lines) {
    std::string trimmed = frame::Trim(text);
    if (!trimmed.empty() && trimmed[0] == ';') continue;
    ConfigLine line = SplitConfigLine(trimmed);
    if (line.keyword == "AREA") {
      areas.push_back(NewArea(settings, line.value));
    } else if (areas.size() > 1) {
      // Lines before the first AREA line belong to no area.
      ApplyAreaLine(line, areas.back());
    }
  }
  return areas;
}

namespace {

// CompileAreaTable, with the warnings already given about the list (a
// damaged AREA.QSP) counted into its closing count.
std::vector<AreaRecord> CompileAreaList(const Settings& settings, AreaTable& table,
                                        int earlier_warnings) {
  frame::StepScope step(2301);
  frame::ShowCompileMarker();
  const std::string cfg_name = AreaCfgName(settings);
  // Taken before the file is read: an edit made meanwhile makes it stale.
  const platform::FileStamp source = platform::StampOf(cfg_name);
  uint16_t date = 0, time = 0;
  if (std::optional<platform::FoundFile> cfg = frame::FindFile(cfg_name, platform::kAttrFiles)) {
    date = cfg->date;
    time = cfg->time;
  }

  step.Next(2302);
  // The areas are compiled into a list of their own, so an AREA.CFG with
  // more areas than slots cannot overrun the table; the load checks the fit.
  const std::vector<std::string> lines = ReadLines(cfg_name);
  AreaLineReport report = CheckAreaLines(lines);
  std::vector<AreaRecord> areas = ParseAreaLines(settings, lines);
  RefuseEmptyAreaCfg(lines, areas.size() - 1, report);
  ReportAreaLines(report, earlier_warnings);

  step.Next(2303);
  std::string bytes;
  platform::PutFixed16(&bytes, date);
  platform::PutFixed16(&bytes, time);
  for (size_t i = 1; i < areas.size(); ++i) {
    bytes += EncodeAreaRecord(areas[i]);
    bytes += EncodeAreaTextRecord(areas[i]);
  }
  platform::ReplaceWholeFile(kCompiledAreaFile, bytes);
  RecordStamps({{kAreaQspSource, source}, {kAreaQspSum, ChecksumRecord(Crc32(bytes))}});

  // The toss run goes on with the records as compiled.
  const int count = static_cast<int>(areas.size()) - 1;
  if (count <= table.slots) {
    table.Clear();
    for (size_t i = 1; i < areas.size(); ++i) table.Add(areas[i]);
  }
  return areas;
}

}  // namespace

std::vector<AreaRecord> CompileAreaTable(const Settings& settings, AreaTable& table) {
  return CompileAreaList(settings, table, 0);
}

std::optional<std::vector<AreaRecord>> CompileAreaTableIfStale(const Settings& settings,
                                                               AreaTable& table) {
  frame::StepScope step(2304);
  const std::string cfg_name = AreaCfgName(settings);
  // Read first, so a FIFO in its place is refused before anything waits.
  const CompiledCopy copy = ReadCompiledCopy(kCompiledAreaFile, kAreaQspSum);
  char stamp[kStampSize] = {};
  copy.bytes.copy(stamp, sizeof stamp);
  uint16_t date = 0, time = 0;
  if (std::optional<platform::FoundFile> cfg = frame::FindFile(cfg_name, platform::kAttrFiles)) {
    date = cfg->date;
    time = cfg->time;
  } else if (platform::PathExists(cfg_name)) {
    // There, but no regular file (a FIFO, a directory): reading it says so.
    return CompileAreaTable(settings, table);
  } else {
    step.Next(2320);
    RefuseMissingAreaCfg(cfg_name, CompiledAreaCount(copy.bytes));
    WriteAreaCfgHeader(cfg_name);
    // Compiled at the next start, by its own time, unless a list is here.
    if (StoredStamp(stamp, 0) == 0 && StoredStamp(stamp, 2) == 0) return std::nullopt;
    return CompileAreaTable(settings, table);
  }

  step.Next(2321);
  if (copy.check == CopyCheck::kMissing || copy.check == CopyCheck::kUnrecorded ||
      !Unchanged(kAreaQspSource, cfg_name)) {
    return CompileAreaTable(settings, table);
  }
  // Never taken for what it seems to hold: a flipped bit could change an
  // uplink or a base number, a cut one would lose areas.
  if (copy.check == CopyCheck::kDamaged) {
    ReportConfigWarning("AREA.QSP is damaged; it is compiled again from AREA.CFG");
    return CompileAreaList(settings, table, 1);
  }
  if (StoredStamp(stamp, 0) == date && StoredStamp(stamp, 2) == time) return std::nullopt;
  return CompileAreaTable(settings, table);
}

void LoadAreaTable(const Settings& settings, AreaTable& table) {
  frame::StepScope step(2308);
  ReadCompiledAreas(settings, table);
}

}  // namespace quasp::config
