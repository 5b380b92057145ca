#include "maint/pack.h"

#include <string>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "maint/rewrite_base.h"
#include "node/node.h"
#include "msgbase/message_base.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_lock.h"
#include "msgbase/run_state.h"
#include "platform/error.h"

namespace quasp::maint {

using platform::Step;

PackStart SelectPackStart(int32_t first, int32_t count, int16_t msgs_to_keep) {
  frame::StepScope step(4201);
  PackStart start{first, false};
  if (start.first == 0) {
    for (int32_t k = 1; k <= count; ++k) {
      msgbase::ReadHeader(k);
      if (msgbase::CurrentHeader().MsgAttr & msgbase::kDeleted) {
        start.first = 1;
        start.deleted_found = true;
        break;
      }
    }
  }
  if (msgs_to_keep != 0 && msgs_to_keep < count) start.first = count - msgs_to_keep + 1;
  return start;
}

int PackAllBases(node::Node& node) {
  frame::StepScope step(4202);
  msgbase::DrawProgressBox("Area", "Packing all bases", "Msgs:", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Pack function.");
  if (LeftForUnfinishedToss("PACK")) {
    node.NoteInputLeftForSysop();
    return node.CompletedStatus();
  }

  // The BBS rebuilds its index files; stale ones would point at the old
  // message numbers.
  step.Next(4203);
  msgbase::WaitForBbsSemaphore();
  frame::MakeEmptyFile(node.settings.msgbase + "MSGFAST.BBS");
  frame::DeleteIfExists(node.settings.msgbase + "MSGCOUNT.BBS");

  const RewriteTotals totals = RewriteAllBases(RewriteMode::kPack);
  step.Next(4204);
  EndRewriteRun("Pack", totals);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
