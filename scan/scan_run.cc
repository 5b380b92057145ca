/*
 * Walks the area table, hands the areas to be scanned to ExportArea, then finishes the run as a
 * whole. ScanMarked takes the areas whose base carries an export mark, ScanAll every area that is
 * not excluded. One ScanState per run carries the packets, the echomail batch, the held bases and
 * the total from area to area.
 */
#include "scan/scan_run.h"

#include <cmath>
#include <string>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "node/node.h"
#include "scan/bundle.h"
#include "scan/message_export.h"

namespace quasp::scan {
namespace {

// The bar runs to 50 and is rounded: area 3 of 8 gives 18.75, shown as 19. An empty table gives 0
// instead of a division by zero.
void SetAreaBar(int area_index, int count) {
  msgbase::SetBar(4, count > 0 ? static_cast<int>(std::nearbyint(50.0 * area_index / count)) : 0);
}

// The part both commands end with once their areas are done.
void CloseOffAndBundle(ScanState& state) {
  frame::StepScope step(6103);
  // The order matters: the batch is finished while the last packet can still be open, and packets
  // get their end marker before they are bundled. CloseOffPackets adds names to outbound_ids, so
  // Save follows it.
  state.batch.Finish();
  state.packets.CloseOffPackets();
  state.node.outbound_ids.Save();
  BundleOutbound(state.node);
  WriteRescanFlag(state.node.settings);
}

void WriteTotal(const ScanState& state, std::string_view closing) {
  frame::LogAndShow(std::to_string(state.scanned_total) + " msg(s) total scanned.");
  frame::LogAndShow(closing);
}

}  // namespace

bool IsExcludedFromScan(std::string_view tag) {
  // Tags are compared exactly, case included: LOCAL_CHAT is excluded, while LOCAL and DUPES2 are
  // not.
  return tag == "PERSONAL" || tag == "DUPES" || tag.starts_with("LOCAL_");
}

void WriteRescanFlag(const config::Settings& cfg) {
  frame::StepScope step(6104);
  const std::string& rescan = cfg.rescan;
  if (!rescan.empty()) frame::MakeEmptyFile(rescan);
}

int ScanMarked(node::Node& node) {
  frame::StepScope step(6101);
  ScanState state(node);
  msgbase::DrawProgressBox("Area", "Scanning marked bases", "Scanned", "");
  const std::vector<bool> marked = state.node.bases.ReadExportMarks();
  msgbase::LoadHighWater(node.run.marks);
  config::AreaTable& table = node.areas;
  for (int i = 1; i <= table.count(); ++i) {
    step.Next(6102);
    SetAreaBar(i, table.count());
    // Bases count from 1 but the marks from 0, so base 3 is looked up in marked[2].
    const int base = table.area(i).BaseNumber;
    // A base past the end of the list is not marked.
    const bool is_marked =
        base >= 1 && static_cast<size_t>(base) <= marked.size() && marked[base - 1];
    if (is_marked && !IsExcludedFromScan(table.area(i).AreaTag)) ExportArea(i, state);
  }
  step.Next(6105);
  // ExportArea fills held_bases during the loop, so this cannot move ahead of it.
  state.node.bases.ClearExportMarks(table.slots, state.held_bases);
  msgbase::SaveAreaStats(node.run, node.areas);
  CloseOffAndBundle(state);
  // Saved only after closing off and bundling, so a run that stops earlier does not save marks
  // ahead of its packets here.
  msgbase::SaveHighWater(node.run.marks);
  WriteTotal(state, "Scan complete.");
  return node.CompletedStatus();
}

int ScanAll(node::Node& node) {
  frame::StepScope step(6106);
  ScanState state(node);
  msgbase::DrawProgressBox("Area", "Scanning all bases", "Scanned:", "");
  frame::LogLine("Scan/all function.");
  config::AreaTable& table = node.areas;
  for (int i = 1; i <= table.count(); ++i) {
    step.Next(6107);
    // Skipped before the bar is set, so the bar jumps over excluded areas; in ScanMarked it moves
    // for every area.
    if (IsExcludedFromScan(table.area(i).AreaTag)) continue;
    SetAreaBar(i, table.count());
    ExportArea(i, state);
  }
  step.Next(6108);
  msgbase::SaveAreaStats(node.run, node.areas);
  CloseOffAndBundle(state);
  state.node.bases.ClearExportMarks(table.slots, state.held_bases);
  msgbase::SaveHighWater(node.run.marks);
  WriteTotal(state, "Scan/all complete.");
  return node.CompletedStatus();
}

}  // namespace quasp::scan
