// What FIX and PACK share around the rewrite of the bases.
#pragma once

#include <string_view>

#include "config/area_table.h"
#include "msgbase/base_store.h"

namespace quasp::maint {

// True when a toss is unfinished (see msgbase::TossUnfinished): the
// records its bases gained since its checkpoint are claimed by the next
// toss, and a rewrite would renumber them, so they would be stored twice.
// The FIX or PACK named `command` then leaves every base alone: one "? "
// line says so; the caller notes the input left for the sysop.
bool LeftForUnfinishedToss(std::string_view command);

// Ends a FIX or PACK run: clears the area shown, logs "`what` complete, N
// msg(s) -> M msg(s)" and saves the needs-linking list, so the next LINK
// links every rewritten area.
void EndRewriteRun(const config::AreaTable& table, std::string_view what,
                   const msgbase::RewriteTotals& totals);

}  // namespace quasp::maint
