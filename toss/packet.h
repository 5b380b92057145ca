// Type-2 packets: the 58-byte packet header, the 34-byte packed message
// header, the end-of-packet marker and the FidoNet date text.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::toss {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedHeaderSize = 34;
inline constexpr size_t kFidoDateSize = 20;

// Every field of the packet header, by its offset.
struct PacketHeader {
  int16_t orig_node = 0;        // 0
  int16_t dest_node = 0;        // 2
  int16_t year = 0;             // 4
  int16_t month = 0;            // 6, 0..11
  int16_t day = 0;              // 8
  int16_t hour = 0;             // 10
  int16_t minute = 0;           // 12
  int16_t second = 0;           // 14
  int16_t baud = 0;             // 16
  int16_t packet_type = 2;      // 18
  int16_t orig_net = 0;         // 20
  int16_t dest_net = 0;         // 22
  uint8_t product_low = 0;      // 24
  uint8_t revision_major = 0;   // 25
  std::string password = std::string(8, '\0');  // 26, 8 bytes
  int16_t orig_zone_q = 0;      // 34, second copy
  int16_t dest_zone_q = 0;      // 36
  int16_t aux_net = 0;          // 38
  uint16_t capability_swapped = 0x0100;  // 40
  uint8_t product_high = 0;     // 42
  uint8_t revision_minor = 0;   // 43
  uint16_t capability = 0x0001; // 44
  int16_t orig_zone = 0;        // 46
  int16_t dest_zone = 0;        // 48
  int16_t orig_point = 0;       // 50
  int16_t dest_point = 0;       // 52
  std::string product_data = std::string(4, '\0');  // 54, 4 bytes
};

// The packet header as the tosser last read it. Area creation takes a new
// area's uplink (origin) and local address (destination) from it; netmail
// import puts the address of a netmail area's destination here first.
PacketHeader& LastPacketHeader();

}  // namespace quasp::toss
