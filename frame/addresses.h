// The parts of a FidoNet address text "zone:net/node.point@domain".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::frame {

int16_t AddrZone(std::string_view text);
int16_t AddrNet(std::string_view text);
int16_t AddrNode(std::string_view text);
int16_t AddrPoint(std::string_view text);
std::string AddrDomain(std::string_view text);

}  // namespace quasp::frame
