// Packet layouts as FTS-0001 with the type-2+ fields of the packet header.
// Offsets are spelled out per field so the code reads against the layout.
#include "fido/packet.h"

#include <cstring>

#include "frame/helpers.h"
#include "platform/coding.h"
#include "platform/system.h"

namespace quasp::fido {

using platform::DecodeFixed16;
using platform::DecodeInt16;
using platform::EncodeFixed16;

namespace {

void Put16(char* out, size_t offset, int v) {
  EncodeFixed16(out + offset, static_cast<uint16_t>(v));
}

void PutBytes(char* out, size_t offset, std::string_view text, size_t n) {
  std::string field = frame::PadNul(text, n);
  std::memcpy(out + offset, field.data(), n);
}

// The value of up to `n` characters at `pos` of the field: leading blanks
// skipped, then digits; anything else, or nothing, reads as 0.
int Number(std::string_view field, size_t pos, size_t n) {
  if (pos >= field.size()) return 0;
  std::string_view part = field.substr(pos, n);
  size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  int value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) value = value * 10 + (part[i] - '0');
  return value;
}

// Fields are masked to their widths so a wild number cannot spill into its
// neighbour.
uint32_t Pack(int year_from_1980, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(year_from_1980 & 0x7F) << 25) |
         (static_cast<uint32_t>(month & 0x0F) << 21) | (static_cast<uint32_t>(day & 0x1F) << 16) |
         (static_cast<uint32_t>(hour & 0x1F) << 11) | (static_cast<uint32_t>(minute & 0x3F) << 5) |
         static_cast<uint32_t>((second / 2) & 0x1F);
}

// Two-digit years: 80..99 are 1980..1999, 00..79 are 2000..2079.
int YearFrom1980(int two_digit_year) {
  int year = two_digit_year - 80;
  return year < 0 ? year + 100 : year;
}

}  // namespace

void EncodePacketHeader(const PacketHeader& h, char* out) {
  Put16(out, 0, h.orig_node);
  Put16(out, 2, h.dest_node);
  Put16(out, 4, h.year);
  Put16(out, 6, h.month);
  Put16(out, 8, h.day);
  Put16(out, 10, h.hour);
  Put16(out, 12, h.minute);
  Put16(out, 14, h.second);
  Put16(out, 16, h.baud);
  Put16(out, 18, h.packet_type);
  Put16(out, 20, h.orig_net);
  Put16(out, 22, h.dest_net);
  out[24] = static_cast<char>(h.product_low);
  out[25] = static_cast<char>(h.revision_major);
  PutBytes(out, 26, h.password, 8);
  Put16(out, 34, h.orig_zone_q);
  Put16(out, 36, h.dest_zone_q);
  Put16(out, 38, h.aux_net);
  Put16(out, 40, h.capability_swapped);
  out[42] = static_cast<char>(h.product_high);
  out[43] = static_cast<char>(h.revision_minor);
  Put16(out, 44, h.capability);
  Put16(out, 46, h.orig_zone);
  Put16(out, 48, h.dest_zone);
  Put16(out, 50, h.orig_point);
  Put16(out, 52, h.dest_point);
  PutBytes(out, 54, h.product_data, 4);
}

PacketHeader DecodePacketHeader(const char* b) {
  PacketHeader h;
  h.orig_node = DecodeInt16(b + 0);
  h.dest_node = DecodeInt16(b + 2);
  h.year = DecodeInt16(b + 4);
  h.month = DecodeInt16(b + 6);
  h.day = DecodeInt16(b + 8);
  h.hour = DecodeInt16(b + 10);
  h.minute = DecodeInt16(b + 12);
  h.second = DecodeInt16(b + 14);
  h.baud = DecodeInt16(b + 16);
  h.packet_type = DecodeInt16(b + 18);
  h.orig_net = DecodeInt16(b + 20);
  h.dest_net = DecodeInt16(b + 22);
  h.product_low = static_cast<uint8_t>(b[24]);
  h.revision_major = static_cast<uint8_t>(b[25]);
  h.password.assign(b + 26, 8);
  h.orig_zone_q = DecodeInt16(b + 34);
  h.dest_zone_q = DecodeInt16(b + 36);
  h.aux_net = DecodeInt16(b + 38);
  h.capability_swapped = DecodeFixed16(b + 40);
  h.product_high = static_cast<uint8_t>(b[42]);
  h.revision_minor = static_cast<uint8_t>(b[43]);
  h.capability = DecodeFixed16(b + 44);
  h.orig_zone = DecodeInt16(b + 46);
  h.dest_zone = DecodeInt16(b + 48);
  h.orig_point = DecodeInt16(b + 50);
  h.dest_point = DecodeInt16(b + 52);
  h.product_data.assign(b + 54, 4);
  return h;
}

std::string SourceAddressText(const PacketHeader& h) {
  int zone = h.orig_zone != 0 ? h.orig_zone : h.orig_zone_q;
  std::string text = zone != 0 ? std::to_string(zone) + ":" : "";
  return text + std::to_string(h.orig_net) + "/" + std::to_string(h.orig_node) + "." +
         std::to_string(h.orig_point);
}

void EncodePackedHeader(const PackedMessageHeader& h, char* out) {
  Put16(out, 0, h.type);
  Put16(out, 2, h.orig_node);
  Put16(out, 4, h.dest_node);
  Put16(out, 6, h.orig_net);
  Put16(out, 8, h.dest_net);
  Put16(out, 10, h.attribute);
  Put16(out, 12, h.cost);
  PutBytes(out, 14, h.date, kFidoDateSize);
}

PackedMessageHeader DecodePackedHeader(const char* b) {
  PackedMessageHeader h;
  h.type = DecodeFixed16(b + 0);
  h.orig_node = DecodeInt16(b + 2);
  h.dest_node = DecodeInt16(b + 4);
  h.orig_net = DecodeInt16(b + 6);
  h.dest_net = DecodeInt16(b + 8);
  h.attribute = DecodeFixed16(b + 10);
  h.cost = DecodeInt16(b + 12);
  h.date.assign(b + 14, kFidoDateSize);
  return h;
}

std::string EncodePackedMessage(const PackedMessage& m) {
  std::string bytes(kPackedHeaderSize, '\0');
  EncodePackedHeader(m.header, bytes.data());
  for (const std::string* s : {&m.to, &m.from, &m.subject, &m.text}) {
    bytes += *s;
    bytes.push_back('\0');
  }
  return bytes;
}

std::string FidoDateText(uint32_t p) {
  static constexpr std::string_view kMonths = "  JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = static_cast<int>((p >> 21) & 0x0F);
  std::string name = month >= 1 && month <= 12 ? std::string(kMonths.substr(3 * month - 1, 3)) : "???";
  int year = static_cast<int>(p >> 25) + 1980;
  std::string text = frame::TwoDigits(static_cast<int32_t>((p >> 16) & 0x1F)) + " " + name + " " +
                     frame::TwoDigits(year % 100) + "  " +
                     frame::TwoDigits(static_cast<int32_t>((p >> 11) & 0x1F)) + ":" +
                     frame::TwoDigits(static_cast<int32_t>((p >> 5) & 0x3F)) + ":" +
                     frame::TwoDigits(static_cast<int32_t>(2 * (p & 0x1F)));
  text.push_back('\0');
  return text;
}

uint32_t ParseFidoDate(std::string_view date) {
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  std::string field(date.substr(0, kFidoDateSize));
  field.resize(kFidoDateSize, '\0');
  std::string letters = frame::UpperCase(std::string_view(field).substr(3, 3));
  size_t found = kMonths.find(letters);
  int p = found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
  int month = (p + 1) / 3 + 1;
  return Pack(YearFrom1980(Number(field, 7, 2)), month, Number(field, 0, kFidoDateSize),
              Number(field, 11, 2), Number(field, 14, 2), Number(field, 17, 2));
}

uint32_t ArrivalDate() { return ArrivalDate(platform::Now()); }

uint32_t ArrivalDate(const platform::LocalTime& now) {
  return Pack(YearFrom1980(now.year % 100), now.month, now.day, now.hour, now.minute, now.second);
}

PacketWriter::PacketWriter(const PacketHeader& header) : bytes_(kPacketHeaderSize, '\0') {
  EncodePacketHeader(header, bytes_.data());
}

PacketWriter& PacketWriter::Add(const PackedMessage& message) {
  offsets_.push_back(bytes_.size());
  bytes_ += EncodePackedMessage(message);
  return *this;
}

PacketWriter& PacketWriter::AddEcho(std::string_view tag, std::string_view to,
                                    std::string_view from, std::string_view subject,
                                    std::string_view body, std::string_view date) {
  PackedMessage m;
  m.header.date = frame::PadNul(date.empty() ? std::string_view("05 Mar 95  14:07:36") : date,
                                kFidoDateSize);
  m.to = to;
  m.from = from;
  m.subject = subject;
  m.text = "AREA:" + std::string(tag) + "\r" + std::string(body);
  return Add(m);
}

}  // namespace quasp::fido
