// For unit tests: areas put straight into the in-memory table.
#pragma once

#include <string>

#include "config/area_table.h"
#include "frame/fixed_fields.h"

namespace quasp::config {

// Appends an area with `tag` on `base` to the table; returns its index.
inline int AddTestArea(const std::string& tag, int base) {
  AreaRecord area = BlankArea();
  area.AreaTag = frame::PadBlanks(tag, 40);
  area.BaseNumber = static_cast<int16_t>(base);
  return Areas().Add(area);
}

}  // namespace quasp::config
