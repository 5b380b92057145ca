// Packet layouts as FTS-0001 with the type-2+ fields of the packet header.
// Offsets are spelled out per field so the code reads against the layout.
#include "fido/packet.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "frame/fixed_fields.h"
#include "frame/numbers.h"
#include "platform/coding.h"
#include "platform/system.h"

namespace quasp::fido {

using platform::DecodeFixed16;
using platform::DecodeInt16;
using platform::EncodeFixed16;
using platform::EncodeFixedText;
using platform::EncodeInt16;

namespace {

// The value of up to `n` characters at `pos` of the field: leading blanks
// skipped, then digits; anything else, or nothing, reads as 0.
int Number(std::string_view field, size_t pos, size_t n) {
  // A position past the end must be caught here, since substr would throw for it.
  if (pos >= field.size()) return 0;
  std::string_view part = field.substr(pos, n);
  size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  // A field of digits from a stranger's packet may be longer than any int
  // holds: the value stops growing at a bound no field comes near.
  constexpr int kBound = 1000000;
  int value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    // Further digits are still stepped over once the bound is reached: "12345678" stops at
    // 1234567. One step from below the bound stays under ten million, so the int cannot overflow.
    if (value < kBound) value = value * 10 + (part[i] - '0');
  }
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Reads two bytes without a length check, so the caller must know that `at` + 1 lies inside the
// buffer.
bool IsTwoDigits(const char* bytes, size_t at) {
  return IsDigit(bytes[at]) && IsDigit(bytes[at + 1]);
}
// Meaningful only after IsTwoDigits has accepted the same position.
int TwoDigits(const char* bytes, size_t at) {
  return (bytes[at] - '0') * 10 + (bytes[at + 1] - '0');
}

// Fields are masked to their widths so a wild number cannot spill into its
// neighbour.
uint32_t Pack(int year_from_1980, int month, int day, int hour, int minute, int second) {
  // This is the DOS date and time layout: year from bit 25, month from 21, day from 16, hour from
  // 11, minute from 5, then seconds halved. For 5 March 1995 14:07:36 the parts are 15, 3, 5, 14,
  // 7 and 18, giving 0x1E6570F2. An odd second loses one, so 37 comes back as 36.
  return (static_cast<uint32_t>(year_from_1980 & 0x7F) << 25) |
         (static_cast<uint32_t>(month & 0x0F) << 21) | (static_cast<uint32_t>(day & 0x1F) << 16) |
         (static_cast<uint32_t>(hour & 0x1F) << 11) | (static_cast<uint32_t>(minute & 0x3F) << 5) |
         static_cast<uint32_t>((second / 2) & 0x1F);
}

// Two-digit years: 80..99 are 1980..1999, 00..79 are 2000..2079.
int YearFrom1980(int two_digit_year) {
  // 95 gives 15, which is 1995; 5 gives -75, then 25, which is 2005.
  int year = two_digit_year - 80;
  return year < 0 ? year + 100 : year;
}

}  // namespace

void EncodePacketHeader(const PacketHeader& h, std::span<char, kPacketHeaderSize> span) {
  namespace o = packet_header;
  char* out = span.data();
  // The first entry fixes the pair type for the whole list, which holds the fields written as
  // signed 16-bit words. Single bytes, fixed texts and the unsigned capability words follow
  // separately. Each value goes to its own offset, so the order here is free.
  for (auto [at, v] : {std::pair{o::kOrigNode, h.orig_node},
                       {o::kDestNode, h.dest_node},
                       {o::kYear, h.year},
                       {o::kMonth, h.month},
                       {o::kDay, h.day},
                       {o::kHour, h.hour},
                       {o::kMinute, h.minute},
                       {o::kSecond, h.second},
                       {o::kBaud, h.baud},
                       {o::kPacketType, h.packet_type},
                       {o::kOrigNet, h.orig_net},
                       {o::kDestNet, h.dest_net},
                       {o::kOrigZoneQ, h.orig_zone_q},
                       {o::kDestZoneQ, h.dest_zone_q},
                       {o::kAuxNet, h.aux_net},
                       {o::kOrigZone, h.orig_zone},
                       {o::kDestZone, h.dest_zone},
                       {o::kOrigPoint, h.orig_point},
                       {o::kDestPoint, h.dest_point}}) {
    EncodeInt16(out + at, v);
  }
  out[o::kProductLow] = static_cast<char>(h.product_low);
  out[o::kRevisionMajor] = static_cast<char>(h.revision_major);
  EncodeFixedText(out + o::kPassword, h.password, o::kPasswordSize);
  EncodeFixed16(out + o::kCapabilitySwapped, h.capability_swapped);
  out[o::kProductHigh] = static_cast<char>(h.product_high);
  out[o::kRevisionMinor] = static_cast<char>(h.revision_minor);
  EncodeFixed16(out + o::kCapability, h.capability);
  EncodeFixedText(out + o::kProductData, h.product_data, o::kProductDataSize);
}

// Fills in only addresses and time; the remaining fields, the password among them, keep the
// defaults of PacketHeader until the caller sets them. The domains of both addresses are not
// carried over.
PacketHeader NewPacketHeader(const Address& from, const Address& to,
                             const platform::LocalTime& now) {
  PacketHeader header;
  header.orig_node = from.node;
  header.dest_node = to.node;
  header.year = static_cast<int16_t>(now.year);
  // The packet header counts months from 0, so March is stored as 2, unlike the packed dates
  // below, where March is 3.
  header.month = static_cast<int16_t>(now.month - 1);
  header.day = static_cast<int16_t>(now.day);
  header.hour = static_cast<int16_t>(now.hour);
  header.minute = static_cast<int16_t>(now.minute);
  header.second = static_cast<int16_t>(now.second);
  header.orig_net = from.net;
  header.dest_net = to.net;
  // The zone goes into both places a reader may look; SourceAddressText, for one, falls back to
  // the second when the first is 0.
  header.orig_zone_q = header.orig_zone = from.zone;
  header.dest_zone_q = header.dest_zone = to.zone;
  header.orig_point = from.point;
  header.dest_point = to.point;
  return header;
}

PacketHeader DecodePacketHeader(std::span<const char, kPacketHeaderSize> span) {
  namespace o = packet_header;
  const char* b = span.data();
  PacketHeader h;
  h.orig_node = DecodeInt16(b + o::kOrigNode);
  h.dest_node = DecodeInt16(b + o::kDestNode);
  h.year = DecodeInt16(b + o::kYear);
  h.month = DecodeInt16(b + o::kMonth);
  h.day = DecodeInt16(b + o::kDay);
  h.hour = DecodeInt16(b + o::kHour);
  h.minute = DecodeInt16(b + o::kMinute);
  h.second = DecodeInt16(b + o::kSecond);
  h.baud = DecodeInt16(b + o::kBaud);
  h.packet_type = DecodeInt16(b + o::kPacketType);
  h.orig_net = DecodeInt16(b + o::kOrigNet);
  h.dest_net = DecodeInt16(b + o::kDestNet);
  h.product_low = static_cast<uint8_t>(b[o::kProductLow]);
  h.revision_major = static_cast<uint8_t>(b[o::kRevisionMajor]);
  // Takes the full width of the field, any padding included, so a comparison with a password must
  // allow for that. The product data below is taken the same way.
  h.password.assign(b + o::kPassword, o::kPasswordSize);
  h.orig_zone_q = DecodeInt16(b + o::kOrigZoneQ);
  h.dest_zone_q = DecodeInt16(b + o::kDestZoneQ);
  h.aux_net = DecodeInt16(b + o::kAuxNet);
  h.capability_swapped = DecodeFixed16(b + o::kCapabilitySwapped);
  h.product_high = static_cast<uint8_t>(b[o::kProductHigh]);
  h.revision_minor = static_cast<uint8_t>(b[o::kRevisionMinor]);
  h.capability = DecodeFixed16(b + o::kCapability);
  h.orig_zone = DecodeInt16(b + o::kOrigZone);
  h.dest_zone = DecodeInt16(b + o::kDestZone);
  h.orig_point = DecodeInt16(b + o::kOrigPoint);
  h.dest_point = DecodeInt16(b + o::kDestPoint);
  h.product_data.assign(b + o::kProductData, o::kProductDataSize);
  return h;
}

std::string SourceAddressText(const PacketHeader& h) {
  // With both zone fields 0 the zone and its colon are left out, giving for example "280/5555.0"
  // rather than "0:280/5555.0".
  int zone = h.orig_zone != 0 ? h.orig_zone : h.orig_zone_q;
  std::string text = zone != 0 ? std::to_string(zone) + ":" : "";
  return text + std::to_string(h.orig_net) + "/" + std::to_string(h.orig_node) + "." +
         std::to_string(h.orig_point);
}

void EncodePackedHeader(const PackedMessageHeader& h, std::span<char, kPackedHeaderSize> span) {
  namespace o = packed_header;
  char* out = span.data();
  EncodeFixed16(out + o::kType, h.type);
  EncodeInt16(out + o::kOrigNode, h.orig_node);
  EncodeInt16(out + o::kDestNode, h.dest_node);
  EncodeInt16(out + o::kOrigNet, h.orig_net);
  EncodeInt16(out + o::kDestNet, h.dest_net);
  EncodeFixed16(out + o::kAttribute, h.attribute);
  EncodeInt16(out + o::kCost, h.cost);
  EncodeFixedText(out + o::kDate, h.date, kFidoDateSize);
}

PackedMessageHeader DecodePackedHeader(std::span<const char, kPackedHeaderSize> span) {
  PackedMessageHeader h;
  DecodePackedHeaderInto(span, h);
  return h;
}

// Overwrites every field decoded here in a header the caller already has, so a loop over many
// messages can reuse one header and the storage of its date string.
void DecodePackedHeaderInto(std::span<const char, kPackedHeaderSize> span, PackedMessageHeader& h) {
  namespace o = packed_header;
  const char* b = span.data();
  h.type = DecodeFixed16(b + o::kType);
  h.orig_node = DecodeInt16(b + o::kOrigNode);
  h.dest_node = DecodeInt16(b + o::kDestNode);
  h.orig_net = DecodeInt16(b + o::kOrigNet);
  h.dest_net = DecodeInt16(b + o::kDestNet);
  h.attribute = DecodeFixed16(b + o::kAttribute);
  h.cost = DecodeInt16(b + o::kCost);
  h.date.assign(b + o::kDate, kFidoDateSize);
}

// Lays out the fixed header, then to, from, subject and text in that order, each ended by a NUL. A
// NUL inside one of the strings would end that field early for a reader and shift the ones after
// it.
std::string EncodePackedMessage(const PackedMessage& m) {
  std::string bytes(kPackedHeaderSize, '\0');
  EncodePackedHeader(m.header, platform::FixedSpan<kPackedHeaderSize>(bytes));
  for (const std::string* s : {&m.to, &m.from, &m.subject, &m.text}) {
    bytes += *s;
    bytes.push_back('\0');
  }
  return bytes;
}

std::string FidoDateText(uint32_t p) {
  // The two leading blanks put month m at 3 * m - 1: January at 2, March at 8.
  static constexpr std::string_view kMonths = "  JanFebMarAprMayJunJulAugSepOctNovDec";
  // Made once for every exported message: filled in place. Each number is
  // below 100 (day, hour to 31, minute to 63, seconds to 62, a year's last
  // two digits), so it is always two digits.
  char text[kFidoDateSize + 1] = "00 ??? 00  00:00:00";
  const auto put = [&text](size_t at, uint32_t value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  const uint32_t month = (p >> 21) & 0x0F;
  if (month >= 1 && month <= 12) kMonths.copy(text + 3, 3, 3 * month - 1);
  put(0, (p >> 16) & 0x1F);
  // The stored year counts from 1980: 15 gives 1995 and is written "95", 25 gives 2005 and is
  // written "05".
  put(7, ((p >> 25) + 1980) % 100);
  put(11, (p >> 11) & 0x1F);
  put(14, (p >> 5) & 0x3F);
  // Seconds are stored halved, so 18 is written as 36.
  put(17, 2 * (p & 0x1F));
  return std::string(text, kFidoDateSize);
}

// Turns a date field into the packed form and never fails: parts that cannot be read become 0, and
// an unknown month becomes January. An empty date therefore gives day 0 of January 2000 at
// 00:00:00.
uint32_t ParseFidoDate(std::string_view date) {
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  // Checks at compile time that no month's name turns up earlier across the seam of two others.
  // The direct comparison below relies on it to give the same month as a search of the list would.
  static_assert([] {
    for (size_t m = 0; m < 12; ++m) {
      if (kMonths.find(kMonths.substr(3 * m, 3)) != 3 * m) return false;
    }
    return true;
  }());
  // Read once a tossed message: on the stack, no allocation.
  char bytes[kFidoDateSize] = {};
  // A longer date is cut and a shorter one is filled with zeros, so the fixed positions below can
  // be read. The empty case is skipped because an empty view may hold a null pointer, which memcpy
  // must not be given even for no bytes.
  if (!date.empty()) std::memcpy(bytes, date.data(), std::min(date.size(), kFidoDateSize));
  const std::string_view field(bytes, kFidoDateSize);
  char letters[3];
  for (size_t i = 0; i < 3; ++i) {
    const char c = bytes[3 + i];
    letters[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // A month's name is found where its own three letters stand (no name
  // starts earlier inside the list); anything else is searched for.
  int month = 0;
  for (int m = 0; m < 12 && month == 0; ++m) {
    if (std::memcmp(letters, kMonths.data() + 3 * m, 3) == 0) month = m + 1;
  }
  // Letters found off a name's start go by their position: "ANF" is found at 1, so p is 2 and the
  // month 2. Letters not found give p = 0 and month 1. The last possible position, 33, gives 12,
  // so the month stays within 1 to 12.
  if (month == 0) {
    size_t found = kMonths.find(std::string_view(letters, 3));
    int p = found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
    month = (p + 1) / 3 + 1;
  }
  // The byte after the day must not be a digit because the slower reading takes the day as a whole
  // run of digits; with this check both ways give the same result.
  if (IsTwoDigits(bytes, 0) && !IsDigit(bytes[2]) && IsTwoDigits(bytes, 7) &&
      IsTwoDigits(bytes, 11) && IsTwoDigits(bytes, 14) && IsTwoDigits(bytes, 17)) {
    // "dd Mon yy  hh:mm:ss", as nearly every packet has it.
    return Pack(YearFrom1980(TwoDigits(bytes, 7)), month, TwoDigits(bytes, 0), TwoDigits(bytes, 11),
                TwoDigits(bytes, 14), TwoDigits(bytes, 17));
  }
  // Handles blank-padded numbers, such as a day written " 5". A number too large for its bits is
  // masked by Pack, so day 45 ends up as 13.
  return Pack(YearFrom1980(Number(field, 7, 2)), month, Number(field, 0, kFidoDateSize),
              Number(field, 11, 2), Number(field, 14, 2), Number(field, 17, 2));
}

uint32_t ArrivalDate() { return ArrivalDate(platform::Now()); }

uint32_t ArrivalDate(const platform::LocalTime& now) {
  // Going through two digits puts the year in 1980 to 2079: 1995 gives 95, then 15. The month is
  // passed on as it is, since the packed form counts from 1.
  return Pack(YearFrom1980(now.year % 100), now.month, now.day, now.hour, now.minute, now.second);
}

// The buffer starts as a zeroed header and is encoded in place, so messages can be appended
// straight after it.
PacketWriter::PacketWriter(const PacketHeader& header) : bytes_(kPacketHeaderSize, '\0') {
  EncodePacketHeader(header, platform::FixedSpan<kPacketHeaderSize>(bytes_));
}

PacketWriter& PacketWriter::Add(const PackedMessage& message) {
  // Noted before appending, so it is where this message starts; the first one is at
  // kPacketHeaderSize.
  offsets_.push_back(bytes_.size());
  bytes_ += EncodePackedMessage(message);
  return *this;
}

PacketWriter& PacketWriter::AddEcho(std::string_view tag, std::string_view to,
                                    std::string_view from, std::string_view subject,
                                    std::string_view body, std::string_view date) {
  PackedMessage m;
  // An empty `date` gets a fixed one instead of the clock's, so the same arguments give the same
  // bytes on each run.
  m.header.date =
      frame::PadNul(date.empty() ? std::string_view("05 Mar 95  14:07:36") : date, kFidoDateSize);
  m.to = to;
  m.from = from;
  m.subject = subject;
  // Echomail names its area in the first line of the text, ended by a carriage return: tag "TEST"
  // and body "Hi" give "AREA:TEST", the return, then "Hi".
  m.text = "AREA:" + std::string(tag) + "\r" + std::string(body);
  return Add(m);
}

}  // namespace quasp::fido
