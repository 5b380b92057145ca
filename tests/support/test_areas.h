// For unit tests: areas put straight into the in-memory table.
#pragma once

#include <string>

#include "config/area_table.h"
#include "frame/fixed_fields.h"

namespace quasp::config {

// Appends an area with `tag` on `base` to `table`; returns its index.
inline int AddTestArea(AreaTable& table, const std::string& tag, int base) {
  AreaRecord area = BlankArea();
  area.AreaTag = tag;
  area.BaseNumber = static_cast<int16_t>(base);
  return table.Add(area);
}

}  // namespace quasp::config
