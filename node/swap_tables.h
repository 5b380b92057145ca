// The node's large tables as SWAP.QSP holds them around an external program
// (see external/swap.h for the layout): the dupe index, the area table with
// its per-area counters, and the per-base statistics.
#pragma once

#include "config/area_table.h"
#include "dupes/dupe_database.h"
#include "external/swap.h"
#include "msgbase/run_state.h"

namespace quasp::node {

class SwapTables : public external::Swappable {
 public:
  SwapTables(config::AreaTable& areas, msgbase::RunTables& run, dupes::DupeDatabase& dupes)
      : areas_(areas), run_(run), dupes_(dupes) {}

  void WriteTables(platform::BinaryFile& out) override;
  void ReleaseTables() override;
  void ReadTables(platform::BinaryFile& in) override;

 private:
  config::AreaTable& areas_;
  msgbase::RunTables& run_;
  dupes::DupeDatabase& dupes_;
  // What the released table still knows and the read-back needs.
  int count_ = 0, in_use_ = 0, highest_ = 0;
};

}  // namespace quasp::node
