#include "app/command_options.h"

#include "app/dispatch.h"
#include "frame/program.h"
#include "frame/text.h"

namespace quasp::app {
namespace {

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
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "-C" || arg == "--dir") {
      if (i + 1 == args.size()) {
        options.error = "missing directory after " + arg;
        return options;
      }
      options.directory = args[++i];
    } else if (arg.rfind("--dir=", 0) == 0) {
      options.directory = arg.substr(6);
    } else if (arg.size() > 2 && arg.rfind("-C", 0) == 0) {
      options.directory = arg.substr(2);
    } else {
      options.error = "unknown option " + arg;
      return options;
    }
  }
  options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

std::string UsageText() {
  std::string text =
      "usage: quasp [-C DIR] COMMAND...\n"
      "       quasp --help | --version\n"
      "\n"
      "Runs in the node directory, the one holding QUASP.CFG: the current one, or\n"
      "DIR with -C DIR (--dir DIR). Command words may be typed in any case and\n"
      "order; they run in this order, each once:\n";
  for (const Command& command : CommandTable()) {
    if (command.run == nullptr) continue;
    std::string word = command.word;
    word.resize(10, ' ');
    text += "  " + word + command.description + "\n";
  }
  text +=
      "HELP, a \"?\" or no command word shows the help screen. An unknown word is\n"
      "logged and ignored.\n"
      "\n"
      "Environment:\n"
      "  QUASP_DRIVE_X  the host directory of drive X: in DOS-form paths,\n"
      "                 for example QUASP_DRIVE_C=/srv/fido\n"
      "  TERM           dumb or a terminal without colours gives plain output\n"
      "\n"
      "Exit status:\n"
      "  0  all done\n"
      "  1  failure; the reason is in QUASP.LOG and on standard error\n"
      "  2  the run completed but left input for the sysop (a bundle or packet\n"
      "     kept as .BAD, an unpacker that failed, outbound packets the\n"
      "     archiver could not pack, a FIX or PACK left undone because a\n"
      "     toss is unfinished, echomail of an area without UPLINK or too\n"
      "     damaged to export, a name set aside as UNSAFEnn.BAD, echomail for\n"
      "     a special area kept in DUPES, a program stopped at its time limit)\n"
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
      if (word == "HELP" || word.find('?') != std::string::npos) continue;
      if (FindCommand(word) == nullptr) unknown.push_back(word);
    }
  }
  return unknown;
}

}  // namespace quasp::app
