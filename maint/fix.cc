/*
 * Runs the repair rewrite over the node's bases and passes its totals on to the closing log and
 * link list step.
 */
#include "maint/fix.h"

#include "frame/console.h"
#include "frame/location_codes.h"
#include "maint/rewrite_run.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "node/node.h"
#include "platform/error.h"

namespace quasp::maint {

int FixAllBases(node::Node& node) {
  frame::StepScope step(4116);
  msgbase::DrawProgressBox("Area", "Diagnosing/fixing all bases", "Msgs:", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Fix function.");
  // Checked before the rewrite starts: when this holds the run back, the node is told that input
  // stays behind and no base is rewritten.
  if (LeftForUnfinishedToss("FIX")) {
    node.NoteInputLeftForSysop();
    return node.CompletedStatus();
  }

  const msgbase::RewriteTotals totals = node.bases.RewriteAll(msgbase::RewriteMode::kRepair);
  step.Next(4117);
  EndRewriteRun(node.areas, "Fix", totals);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
