// Runs the program's commands inside the test process, as start-up runs
// them, with the message bases a test hands in: the toss, the scan and the
// maintenance commands on another implementation of the bases.
#pragma once

#include <string>
#include <vector>

#include "msgbase/base_store.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {

// quasp `args` in `node`'s directory (MONO output, not shown; the clock at
// `now`) with `bases` as the node's bases; returns the exit status. The
// working directory and the store in place before are put back.
int RunInProcess(const ScratchNode& node, msgbase::BaseStore& bases,
                 const std::vector<std::string>& args,
                 const std::string& now = "2026-12-21 14:05:09");

}  // namespace quasp::test_support
