// The GoldED area file named by AREAFILE: a comment block, the two Ezycom
// paths and one AREADEF line per area, rewritten whole from the area table.
#pragma once

#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"

namespace quasp::config {

// The AREADEF line of one area (no line end).
std::string AreaDefLine(const AreaRecord& area);

// A path setting as it goes into the file: as stored for a DOS-form setting,
// the host directory with "/" for a setting given as a Linux path.
std::string PathForGolded(const std::string& setting);

// Rewrites AREAFILE (of `cfg`) from areas 1..count of `table`. Writes to a temporary
// name and renames it into place; an empty AREAFILE is a RuntimeError.
void WriteGoldedAreaFile(const Settings& cfg, const AreaTable& table);
// The same from a list holding the areas at 1..n (index 0 unused).
void WriteGoldedAreaFile(const Settings& cfg, const std::vector<AreaRecord>& areas);
// Whether the file was last written from the AREA.CFG that AREA.QSP was
// compiled from (a run stopped between the two leaves it behind).
bool GoldedAreaFileCurrent();

}  // namespace quasp::config
