// The help screen shown for HELP, "?" or an empty command line.
#pragma once

namespace quasp::app {

// Draws the help screen on the whole screen, offering only the commands this
// build has. The caller ends the run.
void ShowHelpScreen();

}  // namespace quasp::app
