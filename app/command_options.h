// The options in front of the command words: --help, --version and the
// working directory (-C DIR), handled before the run touches any node.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quasp::app {

struct CommandOptions {
  bool help = false;               // --help, -h
  bool version = false;            // --version
  std::string directory;           // -C DIR, --dir DIR, --dir=DIR
  std::vector<std::string> words;  // the command words, in order
  std::string error;               // set for an unknown option or a missing DIR
};

// Options come first; the first argument that does not begin with "-" and
// every argument after it are command words ("--" ends the options too).
CommandOptions ParseCommandOptions(const std::vector<std::string>& args);

// The --help text (LF line ends): usage, the commands this build has, the
// environment and the exit status.
std::string UsageText();
// The --version text: name, version and build.
std::string VersionText();

// The words of the prepared command line that name no command (HELP and
// words holding "?" are not counted), upper-cased, in the order typed.
std::vector<std::string> UnknownCommandWords(const std::vector<std::string>& words);

}  // namespace quasp::app
