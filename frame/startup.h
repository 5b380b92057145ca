// The program's main line: start-up, dispatch and the end of the run.
#pragma once

namespace quasp::frame {

// Runs the program with the command tail; returns the exit status.
int RunProgram(int argc, char** argv);

}  // namespace quasp::frame
