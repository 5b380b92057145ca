// The program's main line: start-up, dispatch and the end of the run.
#pragma once

#include <cstdint>

#include "msgbase/base_store.h"

namespace quasp::app {

// Runs the program with the command tail; returns the exit status. The
// node's bases are the BBS's Ezycom bases.
int RunProgram(int argc, char** argv);
// The same with the bases of `bases` (tests run the commands on others).
int RunProgramWith(msgbase::BaseStore& bases, int argc, char** argv);

}  // namespace quasp::app
