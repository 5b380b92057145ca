// What cron mails: every problem of a run on standard error, with the exit
// status that says the sysop has something to look at, and --quiet leaving
// standard error and the log as they are while standard output stays empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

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
        "quasp: ? Bundle %N/inbound/0A1F3C7E.FR1 kept in INBOUND; failed runs: 1 of 3"}},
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
      const std::vector<std::string> got = SplitLines(r.errors);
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

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the shell line `command` in the node on a tmux terminal, recorded by
// script; what the terminal got, or nothing when it did not finish.
std::string OnTerminal(const ScratchNode& node, const std::string& command) {
  // A server of its own for each run: one that is still going away after
  // the last kill-server must not take the next session.
  static int runs = 0;
  const std::string socket =
      "quasp-problem-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  const std::string inner = "cd " + Quoted(node.dir()) +
                            " && QUASP_NOW='2026-12-21 14:05:09' script -q -e -c " +
                            Quoted(command) + " typescript.out; echo done > status.out; sleep 30";
  const std::string start =
      "tmux -L " + socket + " -f /dev/null new-session -d -x 100 -y 30 " + Quoted(inner);
  if (std::system(start.c_str()) != 0) return "";
  for (int i = 0; i < 600 && !node.Exists("status.out"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str());
  return node.Exists("status.out") ? node.Read("typescript.out") : "";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Standard error that is the terminal showing the screen gets no second
// copy; sent elsewhere (2>file), it gets the line.
TEST(ProblemReport, NoSecondCopyOnTheTerminalShowingTheScreen) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  const std::string line = "Unknown command word TOSSS ignored";
  ScratchNode node;
  MakeTossNode(node);
  const std::string both = OnTerminal(node, std::string(QUASP_BINARY) + " tosss areafile");
  ASSERT_NE(both, "") << "the run on the terminal did not finish";
  EXPECT_EQ(Count(both, line), 1u) << both;
  EXPECT_EQ(Count(both, "quasp: " + line), 0u) << both;

  ScratchNode apart;
  MakeTossNode(apart);
  const std::string screen =
      OnTerminal(apart, std::string(QUASP_BINARY) + " tosss areafile 2>errors.out");
  ASSERT_NE(screen, "") << "the run on the terminal did not finish";
  EXPECT_EQ(Count(screen, line), 1u) << screen;
  EXPECT_EQ(apart.Read("errors.out"), "quasp: " + line + "\n");
  // Quiet on the terminal: the screen stays empty, the line reaches it
  // through standard error alone.
  ScratchNode quiet;
  MakeTossNode(quiet);
  const std::string alone = OnTerminal(quiet, std::string(QUASP_BINARY) + " -q tosss areafile");
  ASSERT_NE(alone, "") << "the run on the terminal did not finish";
  EXPECT_EQ(Count(alone, "quasp: " + line), 1u) << alone;
  EXPECT_EQ(Count(alone, "\xE2\x96\xA0"), 0u) << "no screen line: " << alone;
}

// systemctl stop, or a sysop's kill: the line saying why the run ended
// reaches standard error too.
TEST(ProblemReport, AnInterruptedRunSaysSoOnStandardError) {
  ScratchNode node;
  node.WriteStandardConfig();
  // The run waits for the lock the test holds; once it says so, it is
  // stopped.
  const int fd = open(node.Path("QUASP.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string command = "cd " + Quoted(node.dir()) + " && { QUASP_LOCK_WAIT=30 " +
                              QUASP_BINARY +
                              " toss >out.txt 2>errors.out & p=$!; "
                              "until grep -q Waiting out.txt 2>/dev/null; do sleep 0.05; done; "
                              "kill -TERM $p; wait $p; echo $? > status.out; }";
  EXPECT_EQ(std::system(command.c_str()), 0);
  close(fd);
  EXPECT_EQ(node.Read("status.out"), "143\n");
  EXPECT_EQ(node.Read("errors.out"), "quasp: Interrupted by signal 15\n");
  EXPECT_TRUE(Logged(node, "Interrupted by signal 15"));
}

}  // namespace
}  // namespace quasp::test_support
