// The AREAFILE command: the GoldED area file written afresh from the area
// table.
#pragma once

namespace quasp::maint {

void AreaFileCommand();

}  // namespace quasp::maint
