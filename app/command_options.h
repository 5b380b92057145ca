// The options of the command line: --help, --version, the working directory
// (-C DIR) and --quiet, handled before the run touches any node.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quasp::app {

struct CommandOptions {
  bool help = false;               // --help, -h
  bool version = false;            // --version
  bool quiet = false;              // -q, --quiet
  std::string directory;           // -C DIR, --dir DIR, --dir=DIR
  std::vector<std::string> words;  // the command words, in order
  // Set for an unknown option or a missing argument; the message, in the
  // standard words of getopt, is already on standard error.
  bool bad_usage = false;
};

// Options may stand before, between and after the command words; "--" ends
// the options, and every argument after it is a command word.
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
