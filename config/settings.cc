#include "config/settings.h"

#include "config/area_table.h"

namespace quasp::config {
namespace {

// Bound by the node of the run (see BindForBaseLayer); the defaults stand in
// for unit tests of the base layer that build no node.
struct Bound {
  Settings* settings = nullptr;
  std::vector<fido::Address>* addresses = nullptr;
  AreaTable* areas = nullptr;
};

Bound& Binding() {
  static Bound bound;
  return bound;
}

template <typename T>
T& Unbound() {
  static T value;
  return value;
}

}  // namespace

void BindForBaseLayer(Settings* settings, std::vector<fido::Address>* addresses,
                      AreaTable* areas) {
  Binding() = {settings, addresses, areas};
}

Settings& Cfg() {
  Settings* s = Binding().settings;
  return s != nullptr ? *s : Unbound<Settings>();
}

std::vector<fido::Address>& Addresses() {
  std::vector<fido::Address>* a = Binding().addresses;
  return a != nullptr ? *a : Unbound<std::vector<fido::Address>>();
}

AreaTable& Areas() {
  AreaTable* t = Binding().areas;
  return t != nullptr ? *t : Unbound<AreaTable>();
}

}  // namespace quasp::config
