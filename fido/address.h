// A FidoNet address: zone:net/node.point, with the domain where one was given.
// The numbers are signed 16-bit, as every record stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Reads "zone:net/node.point@domain" the lenient way: missing parts are 0,
// text after a number is ignored.
Address ParseAddress(std::string_view text);

// The numbers an address the sysop gives may hold: zone 1 to 32767, net,
// node and point 0 to 32767 (the 16-bit fields' positive half), and a domain
// of at most the 40 characters its record keeps.
inline constexpr int kLowestZone = 1, kHighestAddressNumber = 32767;
inline constexpr size_t kMaxDomainLength = 40;

// Reads the whole of `text` as zone:net/node[.point][@domain], each number
// in its range and the domain letters, digits, ".", "-" and "_". Returns
// nothing when the text is anything else (a number missing, out of range or
// followed by more, a blank inside), with `why` saying what is wrong, for
// example: node "55x55" is not a whole number from 0 to 32767.
std::optional<Address> ParseWholeAddress(std::string_view text, std::string* why);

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
