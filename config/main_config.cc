#include "config/main_config.h"

#include <unistd.h>

#include "config/config_file.h"
#include "config/node_addresses.h"
#include "config/outbound_style.h"
#include "config/settings.h"
#include "config/source_stamps.h"
#include "frame/console.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "frame/program.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace quasp::config {
namespace {

// QUASP.QSP is written here and renamed into place once complete, so an
// interrupted compile never leaves a file the next run would take as current.
constexpr const char* kCompileTempFile = "QUASP.$$$";

// EXTERNALTIMEOUT has no field in the header: when it is not the default it
// is kept in a record of its own at the very end of QUASP.QSP, after the
// address section: the mark, then the seconds as a 32-bit number. A file
// without the record (one compiled by an earlier build) gives the default.
constexpr const char* kExternalTimeoutKeyword = "EXTERNALTIMEOUT";
constexpr int32_t kExternalTimeoutMax = 86400;  // a day
constexpr std::string_view kExtraRecordMark{"XTO\0", 4};  // a NUL: never a domain's text
constexpr size_t kExtraRecordSize = 8;

struct DosStamp {
  uint16_t date = 0, time = 0;
};

DosStamp StampOf(const std::string& name) {
  if (name.empty()) return {};
  std::optional<platform::FoundFile> file = frame::FindFile(name, platform::kAttrFiles);
  if (!file) return {};
  return {file->date, file->time};
}

std::string ShownNumber(int n) { return frame::IntText(static_cast<int16_t>(n)); }

std::string InLine(int line_number) {
  return " in line " + ShownNumber(line_number) + " of QUASP.CFG";
}

// EXTERNALTIMEOUT into `seconds`; false for every other keyword.
bool ApplyExternalTimeout(const ConfigLine& line, int32_t* seconds, std::string* problem) {
  if (line.keyword != kExternalTimeoutKeyword) return false;
  if (!ParseWholeNumber(line.value, 0, kExternalTimeoutMax, seconds)) {
    *problem = "not " + RangeText(0, kExternalTimeoutMax);
  }
  return true;
}

std::string EncodeExternalTimeout(int32_t seconds) {
  std::string record(kExtraRecordMark);
  platform::PutInt32(&record, seconds);
  return record;
}

int32_t ReadExternalTimeout(platform::BinaryFile& file) {
  const uint64_t length = file.Length();
  if (length < kConfigHeaderSize + kExtraRecordSize) return Settings{}.external_timeout;
  char record[kExtraRecordSize];
  file.Seek(length - kExtraRecordSize);
  file.ReadZeroFill(record, sizeof record);
  if (std::string_view(record, 4) != kExtraRecordMark) return Settings{}.external_timeout;
  return platform::DecodeInt32(record + 4);
}

// Reads QUASP.CFG into `config` and `external_timeout`; ends the program
// after the report when any keyword was not recognised or any value cannot
// be held by its setting. Returns the number of values taken in a mended
// form, each reported.
int ReadConfigFile(CompiledConfig& config, int32_t* external_timeout,
                   OutboundSettings* outbound) {
  frame::StepScope step(2103);
  ConfigFile reader(kConfigFile);
  int line_number = 0, errors = 0, warnings = 0;
  std::string text;
  while (reader.ReadLine(&text)) {
    ++line_number;
    ConfigLine line = SplitConfigLine(text);
    if (line.keyword.empty() || line.keyword[0] == ';') continue;
    std::string problem, warning;
    if (!ApplyExternalTimeout(line, external_timeout, &problem) &&
        !ApplyOutboundKeyword(line, outbound, &problem) &&
        !ApplyConfigKeyword(line, config, &problem, &warning)) {
      ReportConfigError("Unrecognised keyword: " + line.keyword + InLine(line_number));
      ++errors;
    } else if (!problem.empty()) {
      ReportConfigError("Invalid value: " + line.keyword + " " + line.value +
                        InLine(line_number) + " (" + problem + ")");
      ++errors;
    } else if (!warning.empty()) {
      ReportConfigWarning(line.keyword + InLine(line_number) + " " + warning);
      ++warnings;
    }
  }
  reader.Close();
  // Nothing was written yet, so the next run compiles again.
  if (errors > 0) EndOnConfigErrors(ShownNumber(errors) + " keyword error(s) detected. Aborted.");
  return warnings;
}

void WritePersonalRecords(const CompiledConfig& config, platform::BinaryFile& file) {
  for (const std::string& name : config.personal) {
    file.Write(frame::PadBlanks(name, 36) + frame::PadBlanks("PERSONAL", 40));
  }
  file.Write(std::string(kPersonalRecordSize, ' '));
}

// The personal records up to the blank end record, as "|NAME|NAME|".
std::string ReadPersonalNames(platform::BinaryFile& file) {
  std::string list = "|";
  char record[kPersonalRecordSize];
  for (;;) {
    file.ReadZeroFill(record, sizeof record);
    std::string name = frame::RightTrim(std::string_view(record, 36));
    // A record of zero bytes (a short file) ends the list as a blank one does.
    if (name.find_first_not_of('\0') == std::string::npos) break;
    list += name + "|";
  }
  return list;
}

bool IsStale(const CompiledConfig& stored, DosStamp cfg) {
  if (frame::RightTrim(stored.version) != frame::kVersion) return true;
  if (stored.cfg_date != cfg.date || stored.cfg_time != cfg.time) return true;
  const std::string golded_name = frame::RightTrim(stored.golded_config);
  DosStamp golded = StampOf(golded_name);
  if (stored.golded_date != golded.date || stored.golded_time != golded.time) return true;
  // Two edits within the DOS stamp's two seconds: size and nanoseconds.
  return !Unchanged(kQuaspQspSource, kConfigFile) ||
         !Unchanged(kQuaspQspGolded, golded_name);
}

CompiledConfig ReadHeader(platform::BinaryFile& file) {
  char header[kConfigHeaderSize];
  file.Seek(0);
  file.ReadZeroFill(header, sizeof header);
  return DecodeConfigHeader(header);
}

// Whether QUASP.QSP must be compiled again. A copy whose QUASP.CFG changed
// is simply compiled; one that no longer has the checksum it was written
// with is damaged (a flipped bit would turn MSGBASE into another directory,
// where mail goes that the BBS never reads), which is said before it is
// compiled and counted in `warnings`.
bool CompiledCopyOutOfDate(DosStamp cfg, int* warnings) {
  frame::StepScope step(2131);
  const CompiledCopy copy = ReadCompiledCopy(kCompiledConfigFile, kQuaspQspSum);
  if (copy.check == CopyCheck::kMissing || copy.check == CopyCheck::kUnrecorded ||
      !Unchanged(kQuaspQspSource, kConfigFile)) {
    return true;
  }
  if (copy.check == CopyCheck::kDamaged) {
    ReportConfigWarning("QUASP.QSP is damaged; it is compiled again from QUASP.CFG");
    ++*warnings;
    return true;
  }
  char header[kConfigHeaderSize] = {};
  copy.bytes.copy(header, sizeof header);
  return IsStale(DecodeConfigHeader(header), cfg);
}

// Settings published to the rest of the program, and the configured
// directories created in their fixed order.
void PublishSettings(const CompiledConfig& stored, const std::string& personal,
                     int32_t external_timeout, const OutboundSettings& outbound) {
  frame::StepScope step(2106);
  Settings& cfg = Cfg();
  cfg = Settings{};
  cfg.external_timeout = external_timeout;
  cfg.outbound_style = outbound;
  cfg.screen = stored.screen;
  cfg.msgs_to_keep = stored.msgs_to_keep;
  cfg.dupe_records = stored.dupe_records;
  cfg.max_areas = stored.max_areas;
  cfg.max_msg_size = stored.max_msg_size;
  cfg.use_imsgid = stored.use_imsgid != 0;
  cfg.use_area_kludge = stored.use_area_kludge != 0;
  cfg.lastcomb = frame::RightTrim(stored.lastcomb);
  cfg.golded_config = frame::RightTrim(stored.golded_config);
  cfg.origin = frame::RightTrim(stored.origin);
  cfg.tear = frame::RightTrim(stored.tear);
  cfg.rescan = frame::RightTrim(stored.rescan);
  cfg.run_before_toss = frame::RightTrim(stored.run_before_toss);
  cfg.personal_names = personal;

  step.Next(2107);
  std::pair<std::string*, const std::string*> directories[] = {
      {&cfg.system, &stored.system},     {&cfg.temp, &stored.temp},
      {&cfg.inbound, &stored.inbound},   {&cfg.outbound, &stored.outbound},
      {&cfg.netmail, &stored.netmail},   {&cfg.msgbase, &stored.msgbase},
  };
  for (auto& [setting, value] : directories) {
    *setting = frame::RightTrim(*value);
    // An empty setting names the working directory, which exists.
    if (!setting->empty()) frame::EnsureDirectory(*setting);
  }
  cfg.area_file = frame::RightTrim(stored.area_file);
  cfg.area_desc = frame::RightTrim(stored.area_desc);
  cfg.pack = frame::RightTrim(stored.pack);
  cfg.unpack = frame::RightTrim(stored.unpack);
  frame::SetOutputMethod(cfg.screen);
}

}  // namespace

ConfigLine SplitConfigLine(std::string_view line) {
  std::string text = frame::Trim(line);
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return {frame::UpperCase(text), ""};
  return {frame::UpperCase(text.substr(0, blank)), frame::Trim(text.substr(blank))};
}

int CompileConfiguration() {
  frame::StepScope step(2101);
  frame::ShowCompileMarker();
  frame::DeleteIfExists(kCompiledConfigFile);

  step.Next(2102);
  CompiledConfig config;
  config.version = frame::kVersion;
  // Taken before the files are read: an edit made meanwhile makes it stale.
  const platform::FileStamp cfg_source = platform::StampOf(kConfigFile);
  DosStamp cfg = StampOf(kConfigFile);
  config.cfg_date = cfg.date;
  config.cfg_time = cfg.time;
  int32_t external_timeout = Settings{}.external_timeout;
  OutboundSettings outbound;
  const int warnings = ReadConfigFile(config, &external_timeout, &outbound);

  step.Next(2104);
  const std::string golded = frame::RightTrim(config.golded_config);
  DosStamp golded_stamp = StampOf(golded);
  const platform::FileStamp golded_source = platform::StampOf(golded);
  if (frame::RightTrim(config.lastcomb).empty()) config.lastcomb = config.msgbase;

  // The first header carries no GoldED stamp: until the final header is in
  // place the file could not pass as current even if it were renamed.
  step.Next(2105);
  try {
    platform::BinaryFile file(kCompileTempFile, platform::BinaryFile::Mode::kCreate);
    file.Write(EncodeConfigHeader(config));
    WritePersonalRecords(config, file);
    ReadGoldedAddresses(golded, file);
    if (!outbound.IsDefault()) file.Write(EncodeOutboundRecord(outbound));
    if (external_timeout != Settings{}.external_timeout) {
      file.Write(EncodeExternalTimeout(external_timeout));
    }
    step.Next(2111);
    config.golded_date = golded_stamp.date;
    config.golded_time = golded_stamp.time;
    file.Seek(0);
    file.Write(EncodeConfigHeader(config));
    file.Sync();
    file.Close();
    platform::ReplaceFile(kCompileTempFile, kCompiledConfigFile);
  } catch (...) {
    // Whatever ends the compile (a missing GoldED file, a bad address, no
    // address at all, a full disk), the half-written temporary goes too.
    ::unlink(platform::HostPath(kCompileTempFile).c_str());
    throw;
  }
  platform::SyncDirectoryOf(kCompiledConfigFile);
  step.Next(2130);
  const uint32_t sum = Crc32(ReadCompiledCopy(kCompiledConfigFile, kQuaspQspSum).bytes);
  RecordStamps({{kQuaspQspSource, cfg_source},
                {kQuaspQspGolded, golded_source},
                {kQuaspQspSum, ChecksumRecord(sum)}});
  return warnings;
}

namespace {

[[noreturn]] void ReportMissingConfigFile() {
  // Not a node directory: nothing is written here, not even a log (cron
  // starts in the home directory).
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  const std::string text = "QUASP.CFG not present in " + here;
  frame::ShowLine("", 0);
  frame::ShowLine("\xFE " + text, 15);
  frame::CopyToStandardError(text);
  throw platform::ProgramEnd{1};
}

// A QUASP.CFG that is there but no regular file (a FIFO, a directory) counts
// as present: reading it then says what it is.
bool ConfigFilePresent() {
  return frame::FileExists(kConfigFile, platform::kAttrFiles) ||
         platform::PathExists(kConfigFile);
}

}  // namespace

void RequireConfigFile() {
  frame::StepScope step(2112);
  if (!ConfigFilePresent()) ReportMissingConfigFile();
}

void LoadConfiguration() {
  frame::StepScope step(2108);
  std::optional<platform::FoundFile> found = frame::FindFile(kConfigFile, platform::kAttrFiles);
  if (!found && !ConfigFilePresent()) ReportMissingConfigFile();

  step.Next(2109);
  int warnings = 0;
  if (!found || CompiledCopyOutOfDate(DosStamp{found->date, found->time}, &warnings)) {
    warnings += CompileConfiguration();
  }

  step.Next(2110);
  platform::BinaryFile file(kCompiledConfigFile, platform::BinaryFile::Mode::kReadRegular);
  CompiledConfig stored = ReadHeader(file);
  frame::SetOutputMethod(stored.screen);
  std::string personal = ReadPersonalNames(file);
  warnings += LoadAddresses(file);
  const int32_t external_timeout = ReadExternalTimeout(file);
  const OutboundSettings outbound = ReadOutboundRecord(
      file, external_timeout != Settings{}.external_timeout ? kExtraRecordSize : 0);
  file.Close();
  PublishSettings(stored, personal, external_timeout, outbound);
  warnings += CheckAreaDescFile();
  ReportConfigWarnings(warnings);
}

}  // namespace quasp::config
