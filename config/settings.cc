#include "config/settings.h"

namespace quasp::config {

Settings& Cfg() {
  static Settings settings;
  return settings;
}

std::vector<NodeAddress>& Addresses() {
  static std::vector<NodeAddress> addresses;
  return addresses;
}

std::string AddressText(const NodeAddress& address) {
  // The point is always written, so a node address reads "2:280/5555.0".
  std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) +
                     "/" + std::to_string(address.node) + "." +
                     std::to_string(address.point);
  size_t end = address.domain.find_last_not_of(' ');
  if (end != std::string::npos) text += "@" + address.domain.substr(0, end + 1);
  return text;
}

}  // namespace quasp::config
