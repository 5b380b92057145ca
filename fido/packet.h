// Type-2 packets: the 58-byte packet header, the 34-byte packed message
// header, the end-of-packet marker and the FidoNet date text. Every record is
// encoded and decoded field by field; texts are raw bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "platform/system.h"

namespace quasp::fido {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedHeaderSize = 34;
inline constexpr size_t kFidoDateSize = 20;

// Message type of a packed message header: 2 = a message follows, 0 = the
// end of the packet (the two NUL bytes of the marker read as type 0).
inline constexpr uint16_t kPackedMessageType = 2;
inline constexpr std::string_view kEndOfPacket("\0\0", 2);

// Offsets of the packet header's fields.
namespace packet_header {
inline constexpr size_t kOrigNode = 0, kDestNode = 2, kYear = 4, kMonth = 6, kDay = 8, kHour = 10,
                        kMinute = 12, kSecond = 14, kBaud = 16, kPacketType = 18, kOrigNet = 20,
                        kDestNet = 22, kProductLow = 24, kRevisionMajor = 25, kPassword = 26,
                        kPasswordSize = 8, kOrigZoneQ = 34, kDestZoneQ = 36, kAuxNet = 38,
                        kCapabilitySwapped = 40, kProductHigh = 42, kRevisionMinor = 43,
                        kCapability = 44, kOrigZone = 46, kDestZone = 48, kOrigPoint = 50,
                        kDestPoint = 52, kProductData = 54, kProductDataSize = 4;
static_assert(kProductData + kProductDataSize == kPacketHeaderSize);
}  // namespace packet_header

// Every field of the packet header, by its offset.
struct PacketHeader {
  int16_t orig_node = 0;                            // 0
  int16_t dest_node = 0;                            // 2
  int16_t year = 0;                                 // 4
  int16_t month = 0;                                // 6, 0..11
  int16_t day = 0;                                  // 8
  int16_t hour = 0;                                 // 10
  int16_t minute = 0;                               // 12
  int16_t second = 0;                               // 14
  int16_t baud = 0;                                 // 16
  int16_t packet_type = 2;                          // 18
  int16_t orig_net = 0;                             // 20
  int16_t dest_net = 0;                             // 22
  uint8_t product_low = 0;                          // 24
  uint8_t revision_major = 0;                       // 25
  std::string password = std::string(8, '\0');      // 26, 8 bytes
  int16_t orig_zone_q = 0;                          // 34, second copy
  int16_t dest_zone_q = 0;                          // 36
  int16_t aux_net = 0;                              // 38
  uint16_t capability_swapped = 0x0100;             // 40
  uint8_t product_high = 0;                         // 42
  uint8_t revision_minor = 0;                       // 43
  uint16_t capability = 0x0001;                     // 44
  int16_t orig_zone = 0;                            // 46
  int16_t dest_zone = 0;                            // 48
  int16_t orig_point = 0;                           // 50
  int16_t dest_point = 0;                           // 52
  std::string product_data = std::string(4, '\0');  // 54, 4 bytes
};

// Password and product data NUL-padded or cut to 8 and 4 bytes.
void EncodePacketHeader(const PacketHeader& header, std::span<char, kPacketHeaderSize> out);
// Nothing is checked: type, password and capability are data.
PacketHeader DecodePacketHeader(std::span<const char, kPacketHeaderSize> bytes);

// The header of a packet quasp writes (type 2+, zones and points in both
// places), from `from` to `to`, made at `now`.
PacketHeader NewPacketHeader(const Address& from, const Address& to,
                             const platform::LocalTime& now);

// The sender for the log: zone (46, else 34, when nonzero) + ":" + net + "/"
// + node + "." + point (50, or 0); without "zone:" when both zones are 0.
std::string SourceAddressText(const PacketHeader& header);

// Offsets of the packed message header's fields.
namespace packed_header {
inline constexpr size_t kType = 0, kOrigNode = 2, kDestNode = 4, kOrigNet = 6, kDestNet = 8,
                        kAttribute = 10, kCost = 12, kDate = 14;
static_assert(kDate + kFidoDateSize == kPackedHeaderSize);
}  // namespace packed_header

// The fixed header of one packed message, by its offset.
struct PackedMessageHeader {
  uint16_t type = kPackedMessageType;                   // 0
  int16_t orig_node = 0;                                // 2
  int16_t dest_node = 0;                                // 4
  int16_t orig_net = 0;                                 // 6
  int16_t dest_net = 0;                                 // 8
  uint16_t attribute = 0;                               // 10
  int16_t cost = 0;                                     // 12
  std::string date = std::string(kFidoDateSize, '\0');  // 14, the raw 20 bytes
};

void EncodePackedHeader(const PackedMessageHeader& header, std::span<char, kPackedHeaderSize> out);
PackedMessageHeader DecodePackedHeader(std::span<const char, kPackedHeaderSize> bytes);
// The same into `header`, whose date keeps its room: no allocation.
void DecodePackedHeaderInto(std::span<const char, kPackedHeaderSize> bytes,
                            PackedMessageHeader& header);

// A whole packed message: its header and the four strings that follow it
// (each written with its NUL, so none may hold a NUL of its own).
struct PackedMessage {
  PackedMessageHeader header;
  std::string to, from, subject, text;
};
std::string EncodePackedMessage(const PackedMessage& message);

// The 20-byte FidoNet date text of a DOS packed date and time:
// "05 Mar 95  14:07:36" and a NUL. A month outside 1..12 is written "???".
std::string FidoDateText(uint32_t dos_packed);

// The DOS packed date and time of a FidoNet date text (the 20-byte field;
// a shorter text reads as if filled with NULs). Day from the leading number,
// month by its three letters (month 1 when none match), two-digit year with
// 80..99 as 1980..1999 and 00..79 as 2000..2079, seconds in two-second
// units. Missing or non-numeric parts read as 0.
uint32_t ParseFidoDate(std::string_view date);

// The arrival date of a tossed message: now, packed like ParseFidoDate packs
// (two-digit year with the same window).
uint32_t ArrivalDate();
// The same for a time already taken (the tosser reads the clock once a
// message).
uint32_t ArrivalDate(const platform::LocalTime& now);

// Builds a whole packet in memory: the header, the packed messages in the
// order added, and the end-of-packet marker. Used by the tests to make
// packets in code and by anything that needs a packet's exact bytes.
class PacketWriter {
 public:
  explicit PacketWriter(const PacketHeader& header = PacketHeader{});

  PacketWriter& Add(const PackedMessage& message);
  // An echomail message: text "AREA:" + tag + CR + body, the header's date
  // "05 Mar 95  14:07:36" unless `date` is given.
  PacketWriter& AddEcho(std::string_view tag, std::string_view to, std::string_view from,
                        std::string_view subject, std::string_view body,
                        std::string_view date = {});

  // The packet so far without the marker (as a packet under construction).
  std::string Unterminated() const { return bytes_; }
  // The whole packet, marker included.
  std::string Bytes() const { return bytes_ + std::string(kEndOfPacket); }
  // Offsets of the packed message headers, in the order added.
  const std::vector<size_t>& MessageOffsets() const { return offsets_; }

 private:
  std::string bytes_;
  std::vector<size_t> offsets_;
};

}  // namespace quasp::fido
