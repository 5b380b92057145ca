// The QUASP.QSP header layout and the keyword table of QUASP.CFG.
#include <array>

#include "config/main_config.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "platform/coding.h"
#include "platform/dos_path.h"

namespace quasp::config {
namespace {

// Header offsets (852 bytes).
constexpr size_t kCfgDate = 0, kCfgTime = 2, kVersionAt = 4;
constexpr size_t kGoldedDate = 24, kGoldedTime = 26;
constexpr size_t kSystemAt = 28;  // ten 40-byte fields: SYSTEM .. AREADESC
constexpr size_t kUnpackAt = 428, kPackAt = 508;
constexpr size_t kScreenAt = 588, kKeepAt = 590, kDupesAt = 592;
constexpr size_t kOriginAt = 594, kTearAt = 654, kRescanAt = 674;
constexpr size_t kMaxAreasAt = 714, kImsgidAt = 716, kAreaKludgeAt = 718;
constexpr size_t kRunBeforeAt = 720, kMaxMsgSizeAt = 848;
// 28 + 10 * 40 = 428, so a field added or widened among the ten without moving those behind it
// stops the build.
static_assert(kSystemAt + 10 * 40 == kUnpackAt);
static_assert(kMaxMsgSizeAt + 4 == kConfigHeaderSize);

// A path, file name or command cut to its field would name another one, so
// a longer value is refused; a text (kText) is cut to its field instead.
enum class Form { kPath, kUpper, kAsTyped, kText };

struct TextField {
  const char* keyword;
  std::string Settings::*field;
  size_t offset, width;
  Form form;
};

// Every text setting with its place in the header, in header order.
constexpr std::array<TextField, 16> kTextFields = {{
    {"SYSTEM", &Settings::system, 28, 40, Form::kPath},
    {"TEMP", &Settings::temp, 68, 40, Form::kPath},
    {"INBOUND", &Settings::inbound, 108, 40, Form::kPath},
    {"OUTBOUND", &Settings::outbound, 148, 40, Form::kPath},
    {"NETMAIL", &Settings::netmail, 188, 40, Form::kPath},
    {"MSGBASE", &Settings::msgbase, 228, 40, Form::kPath},
    {"LASTCOMB", &Settings::lastcomb, 268, 40, Form::kPath},
    {"GOLDEDCONFIG", &Settings::golded_config, 308, 40, Form::kUpper},
    {"AREAFILE", &Settings::area_file, 348, 40, Form::kAsTyped},
    {"AREADESC", &Settings::area_desc, 388, 40, Form::kAsTyped},
    {"UNPACK", &Settings::unpack, kUnpackAt, 80, Form::kAsTyped},
    {"PACK", &Settings::pack, kPackAt, 80, Form::kAsTyped},
    {"ORIGIN", &Settings::origin, kOriginAt, 60, Form::kText},
    {"TEAR", &Settings::tear, kTearAt, 20, Form::kText},
    {"RESCAN", &Settings::rescan, kRescanAt, 40, Form::kUpper},
    {"RUNBEFORETOSS", &Settings::run_before_toss, kRunBeforeAt, 128, Form::kAsTyped},
}};

// The path and file settings: the ten before UNPACK, and RESCAN. One in
// Linux form may be longer than its field, up to the host's own limit on a
// path: the header then holds it blank, and the record of long paths at the
// end of QUASP.QSP holds it whole.
constexpr size_t kLongPathMax = 4095;  // PATH_MAX less its NUL
static_assert(kTextFields[10].offset == kUnpackAt && kTextFields[14].offset == kRescanAt);

bool IsPathSetting(size_t i) { return i < 10 || i == 14; }

bool MayBeLong(const TextField& f, std::string_view value) {
  return IsPathSetting(static_cast<size_t>(&f - kTextFields.data())) && platform::IsHostForm(value);
}

// The record of long paths: for each such setting its number in the table
// (one byte), its length (16 bits) and its bytes; then the record's whole
// size (32 bits) and the mark, last, so it is found from the end of the file.
constexpr std::string_view kLongPathMark{"LPS\0", 4};  // a NUL: never a domain's text
constexpr size_t kLongPathTrailer = 8;

// The most areas the table holds, whatever MAXAREAS says.
constexpr int32_t kMaxAreaSlots = 999;

struct NumberField {
  const char* keyword;
  int16_t Settings::*field;
  size_t offset;
  int32_t low, high;  // the values a number may take
  // A larger whole number is taken as `high`, with a warning, not refused.
  bool lowered_to_high = false;
};

constexpr std::array<NumberField, 3> kNumberFields = {{
    {"MSGSTOKEEP", &Settings::msgs_to_keep, kKeepAt, 0, 32767},
    {"DUPERECORDS", &Settings::dupe_records, kDupesAt, 1, 32767},
    // Above 999 the area table's own limit holds whatever MAXAREAS says.
    {"MAXAREAS", &Settings::max_areas, kMaxAreasAt, 1, kMaxAreaSlots, true},
}};

// A yes/no setting: -1 for yes, 0 for no in the header.
struct YesNoField {
  const char* keyword;
  bool Settings::*field;
  size_t offset;
};

constexpr std::array<YesNoField, 2> kYesNoFields = {{
    {"USEIMSGID", &Settings::use_imsgid, kImsgidAt},
    {"USEAREAKLUDGE", &Settings::use_area_kludge, kAreaKludgeAt},
}};

// A buffer smaller than this drops ordinary mail; beyond the upper bound it
// holds nothing more that can be stored (texts stop at 65,534 bytes).
constexpr int32_t kMaxMsgSizeLow = 1024, kMaxMsgSizeHigh = 1048576;

// The value as the field holds it, without the padding.
std::string FormValue(std::string_view value, Form form, size_t width) {
  // A Linux path keeps the case it was typed in: the directories and files
  // it names are found and created as the sysop wrote them.
  std::string formed = form == Form::kPath ? frame::DirPath(value)
                       : form == Form::kUpper && !platform::IsHostForm(value)
                           ? frame::UpperCase(value)
                           : std::string(value);
  return frame::RightTrim(frame::PadBlanks(formed, width));
}

// The width counts after the path form: a 40-character path would lose its
// "\" and name another directory.
size_t FormedLength(std::string_view value, Form form) {
  return form == Form::kPath ? frame::DirPath(value).size() : value.size();
}

}  // namespace

std::string RangeText(int32_t low, int32_t high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

namespace {

void ApplyScreen(const std::string& value, Settings& config) {
  const std::string upper = frame::UpperCase(value);
  if (upper == "MONO") config.screen = frame::kMono;
  if (upper == "BIOS") config.screen = frame::kBios;
  if (upper == "DIRECT") config.screen = frame::kDirect;
}

frame::OutputMethod DecodeScreen(int16_t value) {
  return value == frame::kBios     ? frame::kBios
         : value == frame::kDirect ? frame::kDirect
                                   : frame::kMono;
}

}  // namespace

// Collects the digits in 64 bits and applies the sign and the range at the end, so a number too
// big for int32_t is refused instead of wrapping. *value is written on success only.
bool ParseWholeNumber(std::string_view text, int32_t low, int32_t high, int32_t* value) {
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  // Refuses an empty text as well as a lone "-".
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Tested after every digit, so n never passes 2^40 before the next multiplication by ten and
    // cannot overflow, however long the digit string is.
    if (n > int64_t{1} << 40) return false;  // far out of every range
  }
  if (negative) n = -n;
  if (n < low || n > high) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string CutText(size_t width) { return "cut to its " + std::to_string(width) + " characters"; }

}  // namespace

bool ApplyConfigKeyword(const ConfigLine& line, Settings& config, std::string* problem,
                        std::string* warning) {
  std::string ignored_problem, ignored_warning;
  if (problem == nullptr) problem = &ignored_problem;
  if (warning == nullptr) warning = &ignored_warning;
  problem->clear();
  warning->clear();
  const std::string& key = line.keyword;
  for (const TextField& f : kTextFields) {
    if (key == f.keyword) {
      const size_t width = MayBeLong(f, line.value) ? kLongPathMax : f.width;
      if (FormedLength(line.value, f.form) > width) {
        if (f.form != Form::kText) {
          *problem = "longer than its " + std::to_string(width) + " characters";
          return true;
        }
        *warning = CutText(width);
      }
      config.*f.field = FormValue(line.value, f.form, width);
      return true;
    }
  }
  if (key == "SCREEN") {
    ApplyScreen(line.value, config);
    return true;
  }
  for (const YesNoField& f : kYesNoFields) {
    if (key == f.keyword) {
      config.*f.field = frame::YesNo(line.value);
      return true;
    }
  }
  for (const NumberField& f : kNumberFields) {
    if (key == f.keyword) {
      int32_t n = 0;
      if (ParseWholeNumber(line.value, f.low, f.high, &n)) {
        config.*f.field = static_cast<int16_t>(n);
      } else if (f.lowered_to_high && AllDigits(line.value) &&
                 !ParseWholeNumber(line.value, 0, f.high, &n)) {
        // However many digits, it asks for more than `high`.
        config.*f.field = static_cast<int16_t>(f.high);
        *warning = "lowered from " + line.value + " to " + std::to_string(f.high);
      } else if (f.lowered_to_high) {
        *problem = "not a whole number of " + std::to_string(f.low) + " or more";
      } else {
        *problem = "not " + RangeText(f.low, f.high);
      }
      return true;
    }
  }
  if (key == "MAXMSGSIZE") {
    int32_t n = 0;
    if (ParseWholeNumber(line.value, kMaxMsgSizeLow, kMaxMsgSizeHigh, &n)) {
      config.max_msg_size = n;
    } else {
      *problem = "not " + RangeText(kMaxMsgSizeLow, kMaxMsgSizeHigh);
    }
    return true;
  }
  if (key == "PERSONAL") {
    // A name is text: cut, it is what a packet's longer name is cut to.
    if (frame::Trim(line.value).size() > kPersonalNameSize) *warning = CutText(kPersonalNameSize);
    // An empty name would be a blank record, which ends the personal section
    // early and lets the names after it be read as addresses.
    std::string name =
        frame::RightTrim(frame::PadBlanks(frame::UpperCase(line.value), kPersonalNameSize));
    if (!name.empty()) config.personal_names += name + "|";
    return true;
  }
  return key == "SCREENLENGTH";  // accepted and ignored
}

std::string EncodeConfigHeader(const Settings& config, const CompiledStamps& stamps) {
  std::string out(kConfigHeaderSize, ' ');
  char* p = out.data();
  platform::EncodeFixed16(p + kCfgDate, stamps.cfg_date);
  platform::EncodeFixed16(p + kCfgTime, stamps.cfg_time);
  out.replace(kVersionAt, 20, frame::PadBlanks(stamps.version, 20));
  platform::EncodeFixed16(p + kGoldedDate, stamps.golded_date);
  platform::EncodeFixed16(p + kGoldedTime, stamps.golded_time);
  for (const TextField& f : kTextFields) {
    const std::string& value = config.*f.field;
    // A long path is in the record of long paths; cut, it would name another.
    out.replace(f.offset, f.width, frame::PadBlanks(value.size() > f.width ? "" : value, f.width));
  }
  platform::EncodeInt16(p + kScreenAt, static_cast<int16_t>(config.screen));
  for (const NumberField& f : kNumberFields) platform::EncodeInt16(p + f.offset, config.*f.field);
  for (const YesNoField& f : kYesNoFields)
    platform::EncodeInt16(p + f.offset, config.*f.field ? -1 : 0);
  platform::EncodeFixed32(p + kMaxMsgSizeAt, static_cast<uint32_t>(config.max_msg_size));
  return out;
}

Settings DecodeConfigHeader(std::span<const char, kConfigHeaderSize> span, CompiledStamps* stamps) {
  const char* bytes = span.data();
  if (stamps != nullptr) {
    stamps->cfg_date = platform::DecodeFixed16(bytes + kCfgDate);
    stamps->cfg_time = platform::DecodeFixed16(bytes + kCfgTime);
    stamps->version = frame::RightTrim(std::string_view(bytes + kVersionAt, 20));
    stamps->golded_date = platform::DecodeFixed16(bytes + kGoldedDate);
    stamps->golded_time = platform::DecodeFixed16(bytes + kGoldedTime);
  }
  Settings config;
  for (const TextField& f : kTextFields) {
    config.*f.field = frame::RightTrim(std::string_view(bytes + f.offset, f.width));
  }
  config.screen = DecodeScreen(platform::DecodeInt16(bytes + kScreenAt));
  for (const NumberField& f : kNumberFields) {
    config.*f.field = platform::DecodeInt16(bytes + f.offset);
  }
  for (const YesNoField& f : kYesNoFields)
    config.*f.field = platform::DecodeInt16(bytes + f.offset) != 0;
  config.max_msg_size = platform::DecodeInt32(bytes + kMaxMsgSizeAt);
  return config;
}

std::string EncodeLongPathRecord(const Settings& config) {
  std::string record;
  for (size_t i = 0; i < kTextFields.size(); ++i) {
    if (!IsPathSetting(i)) continue;
    const std::string& value = config.*kTextFields[i].field;
    if (value.size() <= kTextFields[i].width) continue;
    record += static_cast<char>(i);
    platform::PutFixed16(&record, static_cast<uint16_t>(value.size()));
    record += value;
  }
  if (record.empty()) return record;
  platform::PutFixed32(&record, static_cast<uint32_t>(record.size() + kLongPathTrailer));
  return record + std::string(kLongPathMark);
}

size_t LongPathRecordSize(std::string_view file) {
  if (file.size() < kConfigHeaderSize + kLongPathTrailer) return 0;
  if (file.substr(file.size() - 4) != kLongPathMark) return 0;
  const size_t size = platform::DecodeFixed32(file.data() + file.size() - kLongPathTrailer);
  return size >= kLongPathTrailer && size <= file.size() - kConfigHeaderSize ? size : 0;
}

void ApplyLongPathRecord(std::string_view file, Settings& config) {
  const size_t size = LongPathRecordSize(file);
  if (size == 0) return;
  std::string_view entries = file.substr(file.size() - size, size - kLongPathTrailer);
  while (entries.size() >= 3) {
    const size_t i = static_cast<unsigned char>(entries[0]);
    const size_t length = platform::DecodeFixed16(entries.data() + 1);
    if (!IsPathSetting(i) || entries.size() < 3 + length) return;  // no record this build wrote
    config.*kTextFields[i].field = std::string(entries.substr(3, length));
    entries.remove_prefix(3 + length);
  }
}

}  // namespace quasp::config
