/*
 * Parses the outbound keywords of the configuration into an OutboundSettings and carries those
 * settings through the compiled file as a fixed 20-byte record. The encoder and the reader share
 * the offsets below, so a change to the layout must be made in both. When the reader finds no
 * record, it returns default settings.
 */
#include "config/outbound_style.h"

#include "config/main_config.h"
#include "frame/text.h"
#include "platform/coding.h"

namespace quasp::config {
namespace {

constexpr const char* kStyleKeyword = "OUTBOUNDSTYLE";
constexpr const char* kRouteKeyword = "ROUTE";
constexpr const char* kBusyAgeKeyword = "BUSYAGE";
constexpr int32_t kBusyAgeMax = 10080;  // a week

// Layout: the mark, the route's four numbers, a 0xFF byte (so the record's
// last eight bytes never read as the EXTERNALTIMEOUT record), the style,
// 1 when a route is set, the busy age in minutes (32-bit) and a NUL.
constexpr std::string_view kRecordMark{"OBS\0", 4};
constexpr size_t kRouteAt = 4, kFenceAt = 12, kStyleAt = 13, kHasRouteAt = 14, kBusyAgeAt = 15;
static_assert(kBusyAgeAt + 4 + 1 == kOutboundRecordSize);

}  // namespace

bool OutboundSettings::IsDefault() const {
  return style == OutboundStyle::kAttach && !route &&
         busy_age_minutes == OutboundSettings{}.busy_age_minutes;
}

// Returns true when the keyword belongs here, even if its value is bad; the caller learns of a bad
// value only through `problem`, which is not written on success. A bad style or route leaves the
// earlier setting in place, and a repeated keyword overrides the one before.
bool ApplyOutboundKeyword(const ConfigLine& line, OutboundSettings* settings,
                          std::string* problem) {
  if (line.keyword == kStyleKeyword) {
    const std::string value = frame::UpperCase(line.value);
    if (value == "ATTACH") {
      settings->style = OutboundStyle::kAttach;
    } else if (value == "BSO") {
      settings->style = OutboundStyle::kBso;
    } else {
      *problem = "not ATTACH or BSO";
    }
    return true;
  }
  if (line.keyword == kRouteKeyword) {
    std::string why;
    std::optional<fido::Address> address = fido::ParseWholeAddress(line.value, &why);
    if (!address) {
      *problem = why;
    } else {
      // The record has room for the four numbers only, so dropping the domain here keeps a parsed
      // route equal to one read back.
      address->domain.clear();
      settings->route = *address;
    }
    return true;
  }
  if (line.keyword == kBusyAgeKeyword) {
    if (!ParseWholeNumber(line.value, 1, kBusyAgeMax, &settings->busy_age_minutes)) {
      *problem = "not " + RangeText(1, kBusyAgeMax);
    }
    return true;
  }
  return false;
}

std::string EncodeOutboundRecord(const OutboundSettings& settings) {
  std::string record(kRecordMark);
  char route[fido::kAddressSize];
  // Without a route a default address fills the eight bytes, keeping later offsets fixed; the flag
  // at offset 14 tells the two cases apart.
  fido::EncodeAddress(settings.route.value_or(fido::Address{}), route);
  record.append(route, sizeof route);
  record.push_back('\xFF');
  record.push_back(settings.style == OutboundStyle::kBso ? 1 : 0);
  record.push_back(settings.route ? 1 : 0);
  platform::PutInt32(&record, settings.busy_age_minutes);
  record.push_back('\0');
  return record;
}

OutboundSettings ReadOutboundRecord(platform::BinaryFile& file, uint64_t trailing) {
  const uint64_t length = file.Length();
  // Also keeps the unsigned subtraction in the seek from wrapping: with `trailing` 8, the file
  // must hold the header plus 28 bytes.
  if (length < kConfigHeaderSize + trailing + kOutboundRecordSize) return {};
  char record[kOutboundRecordSize];
  file.Seek(length - trailing - kOutboundRecordSize);
  file.ReadZeroFill(record, sizeof record);
  if (std::string_view(record, 4) != kRecordMark || record[kFenceAt] != '\xFF') return {};
  OutboundSettings settings;
  settings.style = record[kStyleAt] == 1 ? OutboundStyle::kBso : OutboundStyle::kAttach;
  if (record[kHasRouteAt] == 1) settings.route = fido::DecodeAddress(record + kRouteAt);
  settings.busy_age_minutes = platform::DecodeInt32(record + kBusyAgeAt);
  if (settings.busy_age_minutes < 1)
    settings.busy_age_minutes = OutboundSettings{}.busy_age_minutes;
  return settings;
}

}  // namespace quasp::config
