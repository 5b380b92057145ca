// The parts of a FidoNet address text "zone:net/node.point@domain".
#include "frame/addresses.h"

#include "frame/numbers.h"

namespace quasp::frame {
namespace {

// What follows the first `separator`; the whole text when it has none.
std::string_view After(std::string_view text, char separator) {
  const size_t pos = text.find(separator);
  return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

}  // namespace

int16_t AddrZone(std::string_view text) { return TextValue(text); }

int16_t AddrNet(std::string_view text) { return TextValue(After(text, ':')); }

int16_t AddrNode(std::string_view text) {
  const std::string dotted = std::string(text) + ".";
  const std::string_view node = After(dotted, '/');
  return TextValue(node.substr(0, node.find('.')));
}

int16_t AddrPoint(std::string_view text) {
  const size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : TextValue(text.substr(dot + 1));
}

std::string AddrDomain(std::string_view text) {
  const size_t at = text.find('@');
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

}  // namespace quasp::frame
