#include "maint/fix.h"

#include "config/area_table.h"
#include "frame/console.h"
#include "frame/helpers.h"
#include "maint/rewrite_base.h"
#include "msgbase/progress_box.h"
#include "platform/error.h"
#include "msgbase/run_state.h"

namespace quasp::maint {

void FixAllBases() {
  frame::StepScope step(4116);
  msgbase::DrawProgressBox("Area", "Diagnosing/fixing all bases", "Msgs:", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Fix function.");

  RewriteTotals totals;
  const int areas = config::Areas().count();
  for (int i = 1; i <= areas; ++i) {
    msgbase::SetBar(4, BarCellsFor(i, areas));
    RewriteBase(frame::RightTrim(config::Areas().area(i).AreaTag), RewriteMode::kRepair,
                totals);
  }

  step.Next(4117);
  msgbase::ShowAreaTag("");
  frame::LogAndShow("Fix complete, " + frame::LongText(totals.before) + " msg(s) -> " +
                    frame::LongText(totals.after) + " msg(s)");
  msgbase::SaveLinkList();
}

}  // namespace quasp::maint
