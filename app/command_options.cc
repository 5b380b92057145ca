/*
 * Turns the argument list into a CommandOptions with getopt_long and builds the texts for --help
 * and --version. Options are only recorded here; acting on them is left to the caller. Command
 * words are kept as typed, and UnknownCommandWords checks them against the command table, which
 * also supplies the command list of the usage text. Parsing goes through getopt's global
 * variables, so two parses must not run at the same time.
 */
#include "app/command_options.h"

#include <getopt.h>

#include "app/dispatch.h"
#include "frame/program.h"
#include "frame/text.h"

namespace quasp::app {
namespace {

// Splits at blanks only; a tab stays part of its word. Runs of blanks yield no empty words: " a  b
// " gives "a" and "b", and an empty or all-blank text gives none.
std::vector<std::string> BlankSeparated(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

}  // namespace

CommandOptions ParseCommandOptions(const std::vector<std::string>& args) {
  CommandOptions options;
  // getopt names the program by argv[0] in its messages: "quasp", however
  // it was started.
  std::vector<std::string> storage = {"quasp"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of storage, so storage must not grow or change after
  // this loop. getopt reorders the pointers, not the strings.
  for (std::string& arg : storage) argv.push_back(arg.data());
  // The closing null pointer that an argv carries; argc is taken from storage and does not count
  // it.
  argv.push_back(nullptr);
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"dir", required_argument, nullptr, 'C'},
      {"quiet", no_argument, nullptr, 'q'},
      {nullptr, 0, nullptr, 0},
  };
  // 0 starts getopt afresh: a process may parse more than one command line.
  optind = 0;
  // Lets getopt print its own message, which alone names the offending option.
  opterr = 1;
  const int argc = static_cast<int>(storage.size());
  int c;
  // 'V' is missing from the short options, so --version works but -V ends in the default case as
  // an unknown option.
  while ((c = getopt_long(argc, argv.data(), "hC:q", kLong, nullptr)) != -1) {
    switch (c) {
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case 'C':
        // The assignment copies the text, which lives in storage and is gone after the return.
        // When -C is repeated the last one wins.
        options.directory = optarg;
        break;
      case 'q':
        options.quiet = true;
        break;
      default:
        // Parsing stops at the first error with words still empty, so a caller has to test
        // bad_usage before using the rest.
        options.bad_usage = true;
        return options;
    }
  }
  // getopt has moved the command words behind the options, in their order.
  for (int i = optind; i < argc; ++i) options.words.emplace_back(argv[static_cast<size_t>(i)]);
  return options;
}

std::string UsageText() {
  std::string text =
      "usage: quasp [-q] [-C DIR] COMMAND...\n"
      "       quasp --help | --version\n"
      "\n"
      "Runs in the node directory, the one holding QUASP.CFG: the current one, or\n"
      "DIR with -C DIR (--dir DIR). With -q (--quiet) nothing is written to\n"
      "standard output; problems still go to standard error and QUASP.LOG.\n"
      "Options may stand before or after the command words; -- ends them.\n"
      "Command words may be typed in any case and order; they run in this order,\n"
      "each once:\n";
  for (const Command& command : CommandTable()) {
    if (command.run == nullptr) continue;
    std::string word = command.word;
    // Pads the word to a ten-character column, but would also cut a longer one. AREAFILE, the
    // longest at eight letters, keeps two blanks before its description.
    word.resize(10, ' ');
    text += "  " + word + command.description + "\n";
  }
  text +=
      "HELP, a \"?\" or no command word shows the help screen. An unknown word is\n"
      "logged, reported on standard error and skipped; the run goes on.\n"
      "\n"
      "Environment:\n"
      "  QUASP_DRIVE_X  the host directory of drive X: in DOS-form paths,\n"
      "                 for example QUASP_DRIVE_C=/srv/fido\n"
      "  TERM           dumb or a terminal without colours gives plain output\n"
      "\n"
      "Exit status:\n"
      "  0  all done\n"
      "  1  failure; the reason is in QUASP.LOG and on standard error; also an\n"
      "     unknown option or a missing argument\n"
      "  2  the run completed but left input for the sysop (a bundle or packet\n"
      "     kept as .BAD, an unpacker that failed, outbound packets the\n"
      "     archiver could not pack, a FIX or PACK left undone because a\n"
      "     toss is unfinished, echomail of an area without UPLINK or too\n"
      "     damaged to export, a name set aside as UNSAFEnn.BAD, echomail for\n"
      "     a special area kept in DUPES, a program stopped at its time limit,\n"
      "     an unknown command word); each is said on standard error too\n"
      "\n"
      "Outbound: OUTBOUNDSTYLE BSO in QUASP.CFG writes binkd's outbound (flow\n"
      "files, .out/.cut/.hut netmail packets); see \"Running a node with binkd\"\n"
      "in quasp(1).\n"
      "\n"
      "See quasp(1) for QUASP.CFG, AREA.CFG and the files of a node.\n";
  return text;
}

std::string VersionText() {
  return frame::ProgramName() + " " + frame::kVersion + " (build " + frame::kBuild + ")\n";
}

std::vector<std::string> UnknownCommandWords(const std::vector<std::string>& words) {
  std::vector<std::string> unknown;
  for (const std::string& typed : words) {
    // A word may hold blanks when it was quoted; each part is a word.
    for (const std::string& word : BlankSeparated(frame::UpperCase(typed))) {
      // Skips what WantsHelp takes as a request for help, so "toss?" is not reported as unknown.
      if (word == "HELP" || word.find('?') != std::string::npos) continue;
      // A word typed twice is listed twice.
      if (FindCommand(word) == nullptr) unknown.push_back(word);
    }
  }
  return unknown;
}

}  // namespace quasp::app
