#include "config/main_config.h"

#include <unistd.h>

#include "config/config_file.h"
#include "config/node_addresses.h"
#include "config/outbound_style.h"
#include "config/settings.h"
#include "config/source_stamps.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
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
// is kept in a record of its own at the end of QUASP.QSP, after the address
// section (only the record of long paths may follow it): the mark, then the seconds as a 32-bit
// number. A file without the record (one compiled by an earlier build) gives the default.
constexpr const char* kExternalTimeoutKeyword = "EXTERNALTIMEOUT";
constexpr int32_t kExternalTimeoutMax = 86400;            // a day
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

// The record before the `trailing` bytes at the end of the file.
int32_t ReadExternalTimeout(platform::BinaryFile& file, uint64_t trailing) {
  const uint64_t length = file.Length();
  if (length < kConfigHeaderSize + trailing + kExtraRecordSize) return Settings{}.external_timeout;
  char record[kExtraRecordSize];
  file.Seek(length - trailing - kExtraRecordSize);
  file.ReadZeroFill(record, sizeof record);
  if (std::string_view(record, 4) != kExtraRecordMark) return Settings{}.external_timeout;
  return platform::DecodeInt32(record + 4);
}

// A file-attach netmail names its bundle in the 72-byte subject: OUTBOUND
// and the bundle's 12-character name must fit there, or the mailer would be
// sent to look for another file. A Binkley-style outbound has no such limit.
constexpr size_t kAttachOutboundMax = 72 - 12;

// Reads QUASP.CFG into `config`; ends the program after the report when any
// keyword was not recognised or any value cannot be held by its setting.
// Returns the number of values taken in a mended form, each reported.
int ReadConfigFile(Settings& config) {
  frame::StepScope step(2103);
  ConfigFile reader(kConfigFile);
  int line_number = 0, errors = 0, warnings = 0;
  std::string text;
  ConfigLine outbound_line;
  int outbound_line_number = 0;
  while (reader.ReadLine(&text)) {
    ++line_number;
    ConfigLine line = SplitConfigLine(text);
    if (line.keyword.empty() || line.keyword[0] == ';') continue;
    std::string problem, warning;
    if (!ApplyExternalTimeout(line, &config.external_timeout, &problem) &&
        !ApplyOutboundKeyword(line, &config.outbound_style, &problem) &&
        !ApplyConfigKeyword(line, config, &problem, &warning)) {
      ReportConfigError("Unrecognised keyword: " + line.keyword + InLine(line_number));
      ++errors;
    } else if (!problem.empty()) {
      ReportConfigError("Invalid value: " + line.keyword + " " + line.value + InLine(line_number) +
                        " (" + problem + ")");
      ++errors;
    } else if (!warning.empty()) {
      ReportConfigWarning(line.keyword + InLine(line_number) + " " + warning);
      ++warnings;
    }
    if (line.keyword == "OUTBOUND") {
      outbound_line = line;
      outbound_line_number = line_number;
    }
  }
  reader.Close();
  if (config.outbound_style.style == OutboundStyle::kAttach &&
      config.outbound.size() > kAttachOutboundMax && outbound_line_number != 0) {
    ReportConfigError("Invalid value: OUTBOUND " + outbound_line.value +
                      InLine(outbound_line_number) + " (longer than its " +
                      std::to_string(kAttachOutboundMax) +
                      " characters for file-attach netmail; OUTBOUNDSTYLE BSO has no such limit)");
    ++errors;
  }
  // Nothing was written yet, so the next run compiles again.
  if (errors > 0) EndOnConfigErrors(ShownNumber(errors) + " keyword error(s) detected. Aborted.");
  return warnings;
}

// A record per name of the "|NAME|NAME|" list, then the blank end record.
void WritePersonalRecords(const Settings& config, platform::BinaryFile& file) {
  const std::string& names = config.personal_names;
  for (size_t at = 1; at < names.size();) {
    const size_t bar = names.find('|', at);
    const std::string name = names.substr(at, bar - at);
    file.Write(frame::PadBlanks(name, kPersonalNameSize) +
               frame::PadBlanks("PERSONAL", kPersonalTagSize));
    at = bar + 1;
  }
  file.Write(std::string(kPersonalRecordSize, ' '));
}

// The personal records up to the blank end record, as "|NAME|NAME|".
std::string ReadPersonalNames(platform::BinaryFile& file) {
  std::string list = "|";
  char record[kPersonalRecordSize];
  for (;;) {
    file.ReadZeroFill(record, sizeof record);
    std::string name = frame::RightTrim(std::string_view(record, kPersonalNameSize));
    // A record of zero bytes (a short file) ends the list as a blank one does.
    if (name.find_first_not_of('\0') == std::string::npos) break;
    list += name + "|";
  }
  return list;
}

bool IsStale(const Settings& stored, const CompiledStamps& stamps, DosStamp cfg) {
  if (stamps.version != frame::kVersion) return true;
  if (stamps.cfg_date != cfg.date || stamps.cfg_time != cfg.time) return true;
  const std::string& golded_name = stored.golded_config;
  DosStamp golded = StampOf(golded_name);
  if (stamps.golded_date != golded.date || stamps.golded_time != golded.time) return true;
  // Two edits within the DOS stamp's two seconds: size and nanoseconds.
  return !Unchanged(kQuaspQspSource, kConfigFile) || !Unchanged(kQuaspQspGolded, golded_name);
}

Settings ReadHeader(platform::BinaryFile& file) {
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
  CompiledStamps stamps;
  Settings stored = DecodeConfigHeader(header, &stamps);
  ApplyLongPathRecord(copy.bytes, stored);
  return IsStale(stored, stamps, cfg);
}

// The configured directories created in their fixed order.
void CreateDirectories(const Settings& cfg) {
  frame::StepScope step(2107);
  for (const std::string* directory :
       {&cfg.system, &cfg.temp, &cfg.inbound, &cfg.outbound, &cfg.netmail, &cfg.msgbase}) {
    // An empty setting names the working directory, which exists.
    if (!directory->empty()) frame::EnsureDirectory(*directory);
  }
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
  Settings config;
  CompiledStamps stamps;
  stamps.version = frame::kVersion;
  // Taken before the files are read: an edit made meanwhile makes it stale.
  const platform::FileStamp cfg_source = platform::StampOf(kConfigFile);
  DosStamp cfg = StampOf(kConfigFile);
  stamps.cfg_date = cfg.date;
  stamps.cfg_time = cfg.time;
  const int warnings = ReadConfigFile(config);

  step.Next(2104);
  const std::string& golded = config.golded_config;
  DosStamp golded_stamp = StampOf(golded);
  const platform::FileStamp golded_source = platform::StampOf(golded);
  if (config.lastcomb.empty()) config.lastcomb = config.msgbase;

  // The first header carries no GoldED stamp: until the final header is in
  // place the file could not pass as current even if it were renamed.
  step.Next(2105);
  try {
    platform::BinaryFile file(kCompileTempFile, platform::BinaryFile::Mode::kCreate);
    file.Write(EncodeConfigHeader(config, stamps));
    WritePersonalRecords(config, file);
    ReadGoldedAddresses(golded, file);
    if (!config.outbound_style.IsDefault()) file.Write(EncodeOutboundRecord(config.outbound_style));
    if (config.external_timeout != Settings{}.external_timeout) {
      file.Write(EncodeExternalTimeout(config.external_timeout));
    }
    // Last: it is found from the end, and the records above from its start.
    file.Write(EncodeLongPathRecord(config));
    step.Next(2111);
    stamps.golded_date = golded_stamp.date;
    stamps.golded_time = golded_stamp.time;
    file.Seek(0);
    file.Write(EncodeConfigHeader(config, stamps));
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
  return frame::FileExists(kConfigFile, platform::kAttrFiles) || platform::PathExists(kConfigFile);
}

}  // namespace

void RequireConfigFile() {
  frame::StepScope step(2112);
  if (!ConfigFilePresent()) ReportMissingConfigFile();
}

void LoadConfiguration(Settings& settings, std::vector<fido::Address>& addresses) {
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
  settings = ReadHeader(file);
  frame::SetOutputMethod(settings.screen);
  settings.personal_names = ReadPersonalNames(file);
  warnings += LoadAddresses(file, addresses);
  file.Seek(0);
  const std::string whole = file.ReadString(file.Length());
  const uint64_t long_paths = LongPathRecordSize(whole);
  ApplyLongPathRecord(whole, settings);
  settings.external_timeout = ReadExternalTimeout(file, long_paths);
  settings.outbound_style = ReadOutboundRecord(
      file, long_paths +
                (settings.external_timeout != Settings{}.external_timeout ? kExtraRecordSize : 0));
  file.Close();
  step.Next(2106);
  CreateDirectories(settings);
  frame::SetOutputMethod(settings.screen);
  warnings += CheckAreaDescFile(settings);
  ReportConfigWarnings(warnings);
}

}  // namespace quasp::config
