// The program's main line: start-up, dispatch and the end of the run.
#pragma once

#include <cstdint>

namespace quasp::app {

// Runs the program with the command tail; returns the exit status.
int RunProgram(int argc, char** argv);

}  // namespace quasp::app
