/*
 * Wraps the base rewrite that FIX and PACK share: one check beforehand makes the command stand
 * back when a toss is unfinished, and one closing step afterwards reports the totals and stores
 * which areas still need reply-linking.
 */
#include "maint/rewrite_run.h"

#include <string>

#include "frame/console.h"
#include "frame/numbers.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"

namespace quasp::maint {

bool LeftForUnfinishedToss(std::string_view command) {
  if (!msgbase::TossUnfinished()) return false;
  frame::LogAndShow("? A toss is unfinished: " + std::string(command) +
                    " left the bases alone; TOSS finishes it");
  return true;
}

void EndRewriteRun(const config::AreaTable& table, std::string_view what,
                   const msgbase::RewriteTotals& totals) {
  msgbase::ShowAreaTag("");
  frame::LogAndShow(std::string(what) + " complete, " + frame::LongText(totals.before) +
                    " msg(s) -> " + frame::LongText(totals.after) + " msg(s)");
  msgbase::SaveLinkList(table);
}

}  // namespace quasp::maint
