/*
 * Turns address text into numbers and back, and packs the numbers into the 8 bytes that records
 * hold. Parsing leaves each part to a frame helper that gets the whole text. The domain survives
 * only in AddressText: NodeText and EncodeAddress leave it out, so a decoded address has an empty
 * one.
 */
#include "fido/address.h"

#include "frame/helpers.h"
#include "platform/coding.h"

namespace quasp::fido {

Address ParseAddress(std::string_view text) {
  Address a;
  a.zone = frame::AddrZone(text);
  a.net = frame::AddrNet(text);
  a.node = frame::AddrNode(text);
  a.point = frame::AddrPoint(text);
  a.domain = frame::RightTrim(frame::AddrDomain(text));
  return a;
}

std::string AddressText(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                     std::to_string(a.node) + "." + std::to_string(a.point);
  if (!a.domain.empty()) text += "@" + a.domain;
  return text;
}

std::string NodeText(const Address& a) {
  std::string text =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

void EncodeAddress(const Address& a, char* out) {
  // The cast keeps the bits: -1 is stored as 0xFFFF, and DecodeAddress reads it back as -1. The
  // caller provides room for kAddressSize bytes.
  platform::EncodeFixed16(out, static_cast<uint16_t>(a.zone));
  platform::EncodeFixed16(out + 2, static_cast<uint16_t>(a.net));
  platform::EncodeFixed16(out + 4, static_cast<uint16_t>(a.node));
  platform::EncodeFixed16(out + 6, static_cast<uint16_t>(a.point));
}

Address DecodeAddress(const char* bytes) {
  Address a;
  a.zone = platform::DecodeInt16(bytes);
  a.net = platform::DecodeInt16(bytes + 2);
  a.node = platform::DecodeInt16(bytes + 4);
  a.point = platform::DecodeInt16(bytes + 6);
  return a;
}

}  // namespace quasp::fido
