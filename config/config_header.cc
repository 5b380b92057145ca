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
static_assert(kSystemAt + 10 * 40 == kUnpackAt);
static_assert(kMaxMsgSizeAt + 4 == kConfigHeaderSize);

// A path, file name or command cut to its field would name another one, so
// a longer value is refused; a text (kText) is cut to its field instead.
enum class Form { kPath, kUpper, kAsTyped, kText };

struct TextField {
  const char* keyword;
  std::string CompiledConfig::*field;
  size_t offset, width;
  Form form;
};

// Every text setting with its place in the header, in header order.
constexpr std::array<TextField, 16> kTextFields = {{
    {"SYSTEM", &CompiledConfig::system, 28, 40, Form::kPath},
    {"TEMP", &CompiledConfig::temp, 68, 40, Form::kPath},
    {"INBOUND", &CompiledConfig::inbound, 108, 40, Form::kPath},
    {"OUTBOUND", &CompiledConfig::outbound, 148, 40, Form::kPath},
    {"NETMAIL", &CompiledConfig::netmail, 188, 40, Form::kPath},
    {"MSGBASE", &CompiledConfig::msgbase, 228, 40, Form::kPath},
    {"LASTCOMB", &CompiledConfig::lastcomb, 268, 40, Form::kPath},
    {"GOLDEDCONFIG", &CompiledConfig::golded_config, 308, 40, Form::kUpper},
    {"AREAFILE", &CompiledConfig::area_file, 348, 40, Form::kAsTyped},
    {"AREADESC", &CompiledConfig::area_desc, 388, 40, Form::kAsTyped},
    {"UNPACK", &CompiledConfig::unpack, kUnpackAt, 80, Form::kAsTyped},
    {"PACK", &CompiledConfig::pack, kPackAt, 80, Form::kAsTyped},
    {"ORIGIN", &CompiledConfig::origin, kOriginAt, 60, Form::kText},
    {"TEAR", &CompiledConfig::tear, kTearAt, 20, Form::kText},
    {"RESCAN", &CompiledConfig::rescan, kRescanAt, 40, Form::kUpper},
    {"RUNBEFORETOSS", &CompiledConfig::run_before_toss, kRunBeforeAt, 128, Form::kAsTyped},
}};

// The most areas the table holds, whatever MAXAREAS says.
constexpr int32_t kMaxAreaSlots = 999;

struct NumberField {
  const char* keyword;
  int16_t CompiledConfig::*field;
  size_t offset;
  bool yes_no;
  int32_t low, high;  // the values a number may take
  // A larger whole number is taken as `high`, with a warning, not refused.
  bool lowered_to_high = false;
};

constexpr std::array<NumberField, 6> kNumberFields = {{
    {"SCREEN", &CompiledConfig::screen, kScreenAt, false, 0, 2},
    {"MSGSTOKEEP", &CompiledConfig::msgs_to_keep, kKeepAt, false, 0, 32767},
    {"DUPERECORDS", &CompiledConfig::dupe_records, kDupesAt, false, 1, 32767},
    // Above 999 the area table's own limit holds whatever MAXAREAS says.
    {"MAXAREAS", &CompiledConfig::max_areas, kMaxAreasAt, false, 1, kMaxAreaSlots, true},
    {"USEIMSGID", &CompiledConfig::use_imsgid, kImsgidAt, true, 0, 0},
    {"USEAREAKLUDGE", &CompiledConfig::use_area_kludge, kAreaKludgeAt, true, 0, 0},
}};

// A buffer smaller than this drops ordinary mail; beyond the upper bound it
// holds nothing more that can be stored (texts stop at 65,534 bytes).
constexpr int32_t kMaxMsgSizeLow = 1024, kMaxMsgSizeHigh = 1048576;

std::string FormValue(std::string_view value, Form form, size_t width) {
  // A Linux path keeps the case it was typed in: the directories and files
  // it names are found and created as the sysop wrote them.
  std::string formed = form == Form::kPath ? frame::DirPath(value)
                       : form == Form::kUpper && !platform::IsHostForm(value)
                           ? frame::UpperCase(value)
                           : std::string(value);
  return frame::PadBlanks(formed, width);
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

void ApplyScreen(const std::string& value, CompiledConfig& config) {
  const std::string upper = frame::UpperCase(value);
  if (upper == "MONO") config.screen = 0;
  if (upper == "BIOS") config.screen = 1;
  if (upper == "DIRECT") config.screen = 2;
}

}  // namespace

bool ParseWholeNumber(std::string_view text, int32_t low, int32_t high, int32_t* value) {
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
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

bool ApplyConfigKeyword(const ConfigLine& line, CompiledConfig& config, std::string* problem,
                        std::string* warning) {
  std::string ignored_problem, ignored_warning;
  if (problem == nullptr) problem = &ignored_problem;
  if (warning == nullptr) warning = &ignored_warning;
  problem->clear();
  warning->clear();
  const std::string& key = line.keyword;
  for (const TextField& f : kTextFields) {
    if (key == f.keyword) {
      if (FormedLength(line.value, f.form) > f.width) {
        if (f.form != Form::kText) {
          *problem = "longer than its " + std::to_string(f.width) + " characters";
          return true;
        }
        *warning = CutText(f.width);
      }
      config.*f.field = FormValue(line.value, f.form, f.width);
      return true;
    }
  }
  if (key == "SCREEN") {
    ApplyScreen(line.value, config);
    return true;
  }
  for (const NumberField& f : kNumberFields) {
    if (key == f.keyword) {
      int32_t n = 0;
      if (f.yes_no) {
        config.*f.field = frame::YesNo(line.value) ? -1 : 0;
      } else if (ParseWholeNumber(line.value, f.low, f.high, &n)) {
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
    if (!name.empty()) config.personal.push_back(name);
    return true;
  }
  return key == "SCREENLENGTH";  // accepted and ignored
}

std::string EncodeConfigHeader(const CompiledConfig& config) {
  std::string out(kConfigHeaderSize, ' ');
  char* p = out.data();
  platform::EncodeFixed16(p + kCfgDate, config.cfg_date);
  platform::EncodeFixed16(p + kCfgTime, config.cfg_time);
  out.replace(kVersionAt, 20, frame::PadBlanks(config.version, 20));
  platform::EncodeFixed16(p + kGoldedDate, config.golded_date);
  platform::EncodeFixed16(p + kGoldedTime, config.golded_time);
  for (const TextField& f : kTextFields) {
    out.replace(f.offset, f.width, frame::PadBlanks(config.*f.field, f.width));
  }
  for (const NumberField& f : kNumberFields) platform::EncodeInt16(p + f.offset, config.*f.field);
  platform::EncodeFixed32(p + kMaxMsgSizeAt, static_cast<uint32_t>(config.max_msg_size));
  return out;
}

CompiledConfig DecodeConfigHeader(std::span<const char, kConfigHeaderSize> span) {
  const char* bytes = span.data();
  CompiledConfig config;
  config.cfg_date = platform::DecodeFixed16(bytes + kCfgDate);
  config.cfg_time = platform::DecodeFixed16(bytes + kCfgTime);
  config.version.assign(bytes + kVersionAt, 20);
  config.golded_date = platform::DecodeFixed16(bytes + kGoldedDate);
  config.golded_time = platform::DecodeFixed16(bytes + kGoldedTime);
  for (const TextField& f : kTextFields) (config.*f.field).assign(bytes + f.offset, f.width);
  for (const NumberField& f : kNumberFields) {
    config.*f.field = platform::DecodeInt16(bytes + f.offset);
  }
  config.max_msg_size = platform::DecodeInt32(bytes + kMaxMsgSizeAt);
  return config;
}

}  // namespace quasp::config
