// The base rewrite shared by FIX and PACK: the sound messages of a base are
// copied into fresh files (reply links cleared, each text cut at its first
// NUL and ended anew), the files replace the base's whole, and the last-read
// pointer stays on the message the reader read last.
#pragma once

#include <cstdint>
#include <string_view>

namespace quasp::maint {

enum class RewriteMode { kRepair, kPack };

// The run totals of a FIX or a PACK.
struct RewriteTotals {
  int32_t before = 0;  // messages of every base as found
  int32_t after = 0;   // messages of every base afterwards
};

// Rewrites the base of the first area tagged `tag` (nothing happens when no
// area has that tag). Repair rewrites every base; pack mode only a base with
// a deleted message, a header file of a wrong length or more messages than
// the area keeps. A rewritten area is flagged for reply-linking.
void RewriteBase(std::string_view tag, RewriteMode mode, RewriteTotals& totals);

// Rewrites the base of every area in `mode`, the outer bar following the
// areas, and returns the totals.
RewriteTotals RewriteAllBases(RewriteMode mode);

// True when a toss is unfinished (see msgbase::TossUnfinished): the
// records its bases gained since its checkpoint are claimed by the next
// toss, and a rewrite would renumber them, so they would be stored twice.
// The FIX or PACK named `command` then leaves every base alone: one "? "
// line says so; the caller notes the input left for the sysop.
bool LeftForUnfinishedToss(std::string_view command);

// Ends a FIX or PACK run: clears the area shown, logs "`what` complete, N
// msg(s) -> M msg(s)" and saves the needs-linking list, so the next LINK
// links every rewritten area.
void EndRewriteRun(std::string_view what, const RewriteTotals& totals);

// Filled cells of a 50-cell bar for `done` of `total`, rounded half to even.
int BarCellsFor(int64_t done, int64_t total);

}  // namespace quasp::maint
