/*
 * Leaves the whole command to the configuration layer's GoldED area writer.
 */
#include "maint/area_file.h"

#include "config/golded_area.h"

namespace quasp::maint {

void AreaFileCommand() { config::WriteGoldedAreaFile(); }

}  // namespace quasp::maint
