/*
 * Holds the one Settings object and address list that all callers share.
 */
#include "config/settings.h"

namespace quasp::config {

Settings& Cfg() {
  static Settings settings;
  return settings;
}

std::vector<fido::Address>& Addresses() {
  static std::vector<fido::Address> addresses;
  return addresses;
}

}  // namespace quasp::config
