// The program's main line: start-up, dispatch and the end of the run.
#pragma once

#include <cstdint>

namespace quasp::frame {

// Runs the program with the command tail; returns the exit status.
int RunProgram(int argc, char** argv);

// The next message identifier serial: the DOS packed date and time of the
// run's start, counting up by one for every identifier taken.
uint32_t MessageIdSerial();

}  // namespace quasp::frame
