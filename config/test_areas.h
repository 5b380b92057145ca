// For unit tests: areas put straight into the in-memory table.
#pragma once

#include <algorithm>
#include <string>

#include "config/area_table.h"
#include "frame/helpers.h"

namespace quasp::config {

// Appends an area with `tag` on `base` to the table; returns its index.
inline int AddTestArea(const std::string& tag, int base) {
  AreaTable& table = Areas();
  AreaRecord& area = table.areas[++table.count];
  area = BlankArea();
  area.AreaTag = frame::PadBlanks(tag, 40);
  area.BaseNumber = static_cast<int16_t>(base);
  table.highest_base = std::max(table.highest_base, base);
  return table.count;
}

}  // namespace quasp::config
