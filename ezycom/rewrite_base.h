// The base rewrite shared by FIX and PACK: the sound messages of a base are
// copied into fresh files (reply links cleared, each text cut at its first
// NUL and ended anew), the files replace the base's whole, and the last-read
// pointer stays on the message the reader read last.
#pragma once

#include <cstdint>
#include <string_view>

#include "ezycom/message_base.h"
#include "msgbase/base_store.h"

namespace quasp::ezycom {

using msgbase::RewriteMode;
using msgbase::RewriteTotals;

// Rewrites the base of the first area tagged `tag` (nothing happens when no
// area has that tag). Repair rewrites every base; pack mode only a base with
// a deleted message, a header file of a wrong length or more messages than
// the area keeps. A rewritten area is flagged for reply-linking.
void RewriteBase(BaseFiles& files, std::string_view tag, RewriteMode mode, RewriteTotals& totals);

// Rewrites the base of every area in `mode`, the outer bar following the
// areas, and returns the totals.
RewriteTotals RewriteAllBases(BaseFiles& files, RewriteMode mode);

struct PackStart {
  int32_t first = 0;           // first message kept; 0 = leave the base alone
  bool deleted_found = false;  // the scan for deleted messages met one
};

// Where pack mode starts in the current base. With `first` 0 the headers are
// read until the first deleted message (first becomes 1); a limit below the
// count then overrides everything: first = count - keep + 1.
PackStart SelectPackStart(BaseFiles& files, int32_t first, int32_t count, int16_t msgs_to_keep);

}  // namespace quasp::ezycom
