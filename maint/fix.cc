#include "maint/fix.h"

#include "frame/console.h"
#include "frame/helpers.h"
#include "maint/rewrite_run.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "platform/error.h"

namespace quasp::maint {

void FixAllBases() {
  frame::StepScope step(4116);
  msgbase::DrawProgressBox("Area", "Diagnosing/fixing all bases", "Msgs:", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Fix function.");
  if (LeftForUnfinishedToss("FIX")) return;

  const msgbase::RewriteTotals totals = msgbase::Store().RewriteAll(msgbase::RewriteMode::kRepair);
  step.Next(4117);
  EndRewriteRun("Fix", totals);
}

}  // namespace quasp::maint
