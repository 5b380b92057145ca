// The help screen shown for HELP, "?" or an empty command line.
#pragma once

#include <string>

namespace quasp::app {

// Draws the help screen on the whole screen, offering only the commands this
// build has. The caller ends the run.
void ShowHelpScreen();

// The one-line description of a command word ("" when it has none).
std::string CommandDescription(const char* word);

}  // namespace quasp::app
