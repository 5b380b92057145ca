// The ORPHAN command: base files in AREA1 to AREA10 that belong to no area
// of the table, each offered for deletion with its size.
#pragma once

#include <string_view>

namespace quasp::maint {

// The base number a file of base directory AREA<directory> belongs to, from
// the digits after "MSGH"/"MSGT" (their leading digits; 000 in AREA10 is base
// 1000); 0 when the digits name no base of that directory.
int BaseNumberOfFile(int directory, std::string_view name);

// Asks about every orphaned MSG*.BBS file (Y or N from the keyboard, other
// keys ignored, the end of a piped input answering N) and deletes the ones
// agreed to once every directory has been listed.
void FindOrphans();

}  // namespace quasp::maint
