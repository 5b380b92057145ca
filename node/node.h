// The node: the one object of a run. Start-up builds it from the node
// directory's configuration and hands it to each command, which finds in it
// everything the run has loaded and everything the commands pass on to each
// other (the area counters, the statistics, the high-water marks, whether
// input was left for the sysop).
#pragma once

#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "fido/address.h"
#include "frame/program.h"
#include "msgbase/base_store.h"
#include "msgbase/run_state.h"
#include "node/outbound_ids.h"
#include "node/swap_tables.h"

namespace quasp::node {

class Node {
 public:
  // The node keeps its mail in `bases`, which it serves with its settings
  // and areas; the store outlives the node.
  explicit Node(msgbase::BaseStore& bases);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  config::Settings settings;             // QUASP.CFG as compiled into QUASP.QSP
  std::vector<fido::Address> addresses;  // entry 0 is the main address
  config::AreaTable areas;               // AREA.CFG, with this run's counters
  dupes::DupeDatabase dupes;             // open from start-up to the end
  msgbase::RunTables run;                // high-water marks, statistics
  OutboundIds outbound_ids;              // MSGID serials and packet names given
  // "PACK command has no %S" is said once a run, however often packing is
  // tried.
  bool pack_without_mark_said = false;

  // What an external program's run swaps out to SWAP.QSP and back.
  external::Swappable& swap_tables() { return swap_tables_; }

  // The message bases, whatever their format: every command reads and
  // writes mail through them.
  msgbase::BaseStore& bases;

  // A run that keeps input aside for the sysop (a .BAD bundle, a failed
  // unpacker, unpacked outbound, held echomail) ends with exit status 2.
  void NoteInputLeftForSysop() { input_left_for_sysop_ = true; }
  int CompletedStatus() const {
    return input_left_for_sysop_ ? frame::kExitLeftForSysop : frame::kExitDone;
  }

 private:
  bool input_left_for_sysop_ = false;
  SwapTables swap_tables_{areas, run, dupes};
};

}  // namespace quasp::node
