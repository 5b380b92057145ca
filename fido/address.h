// A FidoNet address: zone:net/node.point, with the domain where one was given.
// The numbers are signed 16-bit, as every record stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::fido {

struct Address {
  int16_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // trimmed, case as written; empty when none

  // Two addresses are the same node or point; the domain does not count.
  bool SameNode(const Address& other) const {
    return zone == other.zone && net == other.net && node == other.node && point == other.point;
  }
};

// Reads "zone:net/node.point@domain" the lenient way configuration lines are
// read: missing parts are 0, text after a number is ignored.
Address ParseAddress(std::string_view text);

// "zone:net/node.point" with the point always written, then "@domain" when
// the address has one: the form of log lines and AREA.CFG.
std::string AddressText(const Address& address);
// "zone:net/node", with ".point" only when the point is not 0; no domain.
std::string NodeText(const Address& address);

// The four numbers as four little-endian 16-bit words (zone, net, node,
// point), the order every record of the program keeps them in.
inline constexpr size_t kAddressSize = 8;
void EncodeAddress(const Address& address, char* out);
Address DecodeAddress(const char* bytes);

}  // namespace quasp::fido
