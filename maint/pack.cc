/*
 * Packs the node's bases in a fixed order: the check for an unfinished toss, the index files, the
 * rewrite, then the closing log and link list.
 */
#include "maint/pack.h"

#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "maint/rewrite_run.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_lock.h"
#include "msgbase/run_state.h"
#include "node/node.h"
#include "platform/error.h"

namespace quasp::maint {

using platform::Step;

int PackAllBases(node::Node& node) {
  frame::StepScope step(4202);
  msgbase::DrawProgressBox("Area", "Packing all bases", "Msgs:", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Pack function.");
  // Checked before the indexes are invalidated, so a run held back here leaves both indexes and
  // bases as they were.
  if (LeftForUnfinishedToss("PACK")) {
    node.NoteInputLeftForSysop();
    return node.CompletedStatus();
  }

  // The BBS rebuilds its index files; stale ones would point at the old
  // message numbers.
  step.Next(4203);
  node.bases.InvalidateIndexes();

  // The totals carry the message counts before and after, which the closing line reports.
  const msgbase::RewriteTotals totals = node.bases.RewriteAll(msgbase::RewriteMode::kPack);
  step.Next(4204);
  EndRewriteRun(node.areas, "Pack", totals);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
