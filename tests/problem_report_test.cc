// What cron mails: every problem of a run on standard error, with the exit
// status that says the sysop has something to look at, and --quiet leaving
// standard error and the log as they are while standard output stays empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The log without the lines that differ from run to run (its header, the
// free memory) and with the node directory as "%N", for comparing runs.
std::vector<std::string> RunLog(const ScratchNode& node) {
  std::vector<std::string> texts = node.LogTexts();
  std::erase_if(texts, [](const std::string& t) {
    return t.empty() || t.starts_with("-------") || t.starts_with("Free memory");
  });
  for (std::string& t : texts) {
    for (size_t at; (at = t.find(node.dir())) != std::string::npos;) {
      t.replace(at, node.dir().size(), "%N");
    }
  }
  return texts;
}

// A packet from the uplink cut in the second message's header.
std::string CutPacket() {
  fido::PacketWriter writer = UplinkPacket();
  writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "One", "First\r");
  writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Two", "Second\r");
  return writer.Bytes().substr(0, writer.MessageOffsets()[1] + 20);
}

struct Case {
  const char* label;
  const char* extra_config;  // QUASP.CFG lines beyond the standard ones
  std::vector<std::string> args;
  // Files put in the node before the run: name, bytes.
  std::vector<std::pair<std::string, std::string>> files;
  int status;
  // Standard error line by line; %N stands for the node directory, and a
  // line ending in "*" only gives its beginning (a shell's own words).
  std::vector<std::string> errors;
};

bool LineMatches(const std::string& want, const std::string& got) {
  if (!want.empty() && want.back() == '*') return got.starts_with(want.substr(0, want.size() - 1));
  return got == want;
}

std::string Expand(std::string line, const std::string& dir) {
  for (size_t at; (at = line.find("%N")) != std::string::npos;) line.replace(at, 2, dir);
  return line;
}

TEST(ProblemReport, EachProblemReachesStandardErrorWithAndWithoutQuiet) {
  const Case cases[] = {
      {"missing unpacker",
       "UNPACK nosuchunpack %S\r\n",
       {"toss"},
       {{"inbound/0A1F3C7E.FR1", "PK whatever"}},
       2,
       {"quasp: ? UNPACK failed with exit status 127: nosuchunpack '%N/inbound/0A1F3C7E.FR1' "
        "'%N/temp/UNPACKED/'",
        "quasp:   sh: 1: nosuchunpack: *",
        "quasp: ? Error unpacking, or no *.PKT files present in bundle.",
        "quasp: ? Bundle kept in INBOUND; failed runs: 1 of 3"}},
      {".BAD packet",
       "",
       {"toss"},
       {{"inbound/0000AAAA.PKT", CutPacket()}},
       2,
       {"quasp: ? Message header cut short by the end of the file, after 1 msg(s) tossed.",
        "quasp: Renamed to %N/temp/0000AAAA.BAD"}},
      {"archiver failing",
       "PACK sh -c 'echo zip: cannot write >&2; exit 3' %S\r\n",
       {"areafile"},
       {{"21000001.PKT", UplinkPacket().AddEcho("ECHO.ONE", "All", "Sysop", "S", "x\r").Bytes()}},
       2,
       {"quasp: ? PACK failed with exit status 3: sh -c 'echo zip: cannot write >&2; exit 3' *",
        "quasp:   zip: cannot write", "quasp: ? Error during archiving."}},
      {"unknown word",
       "",
       {"tosss", "areafile"},
       {},
       2,
       {"quasp: Unknown command word TOSSS ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> logs[2];
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(quiet ? "-q" : "no -q");
      ScratchNode node;
      MakeTossNode(node, c.extra_config);
      for (const auto& [name, bytes] : c.files) node.Write(name, bytes);
      std::vector<std::string> args = c.args;
      if (quiet) args.push_back("-q");
      RunResult r = node.Run(args);
      EXPECT_EQ(r.status, c.status) << r.output << r.errors;
      const std::vector<std::string> got = Lines(r.errors);
      ASSERT_EQ(got.size(), c.errors.size()) << r.errors;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(LineMatches(Expand(c.errors[i], node.dir()), got[i])) << got[i];
      }
      if (quiet) {
        EXPECT_EQ(r.output, "");
      } else {
        // Each problem is on the screen as well, as the log has it.
        const std::string first = got.empty() ? "" : got[0].substr(7);
        EXPECT_NE(r.output.find("\xE2\x96\xA0 " + first.substr(0, 20)), std::string::npos)
            << r.output;
      }
      logs[quiet] = RunLog(node);
    }
    EXPECT_EQ(logs[0], logs[1]) << "--quiet changes nothing in the log";
  }
}

}  // namespace
}  // namespace quasp::test_support
