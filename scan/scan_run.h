// The SCAN and SCANALL commands: export the waiting mail of the areas the
// BBS marked (SCAN) or of every area (SCANALL), close off the run's packets,
// bundle them, and save the state files.
#pragma once

#include <string_view>

#include "config/settings.h"

namespace quasp::node {
class Node;
}

namespace quasp::scan {

// PERSONAL, DUPES and LOCAL_ areas are never scanned.
bool IsExcludedFromScan(std::string_view area_tag);

int ScanMarked(node::Node& node);  // SCAN
int ScanAll(node::Node& node);     // SCANALL

// Creates the RESCAN file (or cuts it to length 0) when the setting names one.
void WriteRescanFlag(const config::Settings& cfg);

}  // namespace quasp::scan
