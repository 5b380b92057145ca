// Why a run ended with exit status 1 must reach the sysop of a node run from
// cron: every abort is in QUASP.LOG and on standard error, naming the file as
// configured (its host path) with the system's own reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// A packet from 2:280/5 with one echomail message for ECHO.ONE.
std::string OneEchoPacket() {
  fido::PacketWriter writer = UplinkPacket();
  fido::PackedMessage m;
  m.header.orig_node = 5;
  m.header.dest_node = 5555;
  m.header.orig_net = m.header.dest_net = 280;
  m.header.date = "05 Mar 95  14:07:36";
  m.header.date.resize(20, '\0');
  m.to = "All";
  m.from = "Kees de Vries";
  m.subject = "Hello";
  m.text = "AREA:ECHO.ONE\r\x01MSGID: 2:280/5 1\rHello\r";
  writer.Add(m);
  return writer.Bytes();
}

void ReplaceInConfig(ScratchNode& node, const std::string& from, const std::string& to) {
  std::string cfg = node.Read("QUASP.CFG");
  size_t at = cfg.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  node.Write("QUASP.CFG", cfg.replace(at, from.size(), to));
}

void NodeWithOneArea(ScratchNode& node) {
  node.WriteStandardConfig();
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
  node.Write("temp/00000001.PKT", OneEchoPacket());
}

struct AbortCase {
  const char* name;
  std::function<void(ScratchNode&)> setup;
  std::vector<std::string> args;
  // The abort lines: the last lines of QUASP.LOG, and standard error with
  // "quasp: " in front of each. "%D" stands for the node directory.
  std::vector<std::string> lines;
  bool logged = true;  // false: no QUASP.LOG may be written at all
};

std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

TEST(AbortReport, EveryAbortIsLoggedAndOnStandardError) {
  const AbortCase cases[] = {
      {"missing QUASP.CFG", [](ScratchNode&) {}, {"toss"}, {"QUASP.CFG not present in %D"}, false},
      {"unknown keyword",
       [](ScratchNode& n) { n.WriteStandardConfig(CrLf({"COLOUR blue"})); },
       {"toss"},
       {"Unrecognised keyword: COLOUR in line 10 of QUASP.CFG",
        "1 keyword error(s) detected. Aborted."}},
      {"no GOLDEDCONFIG line",
       [](ScratchNode& n) {
         n.WriteStandardConfig();
         ReplaceInConfig(n, "GOLDEDCONFIG " + n.dir() + "/golded.cfg\r\n", "");
       },
       {"toss"},
       {"Runtime error #53, source code line N",
        "Detail: File not found (QUASP.CFG has no GOLDEDCONFIG line naming the GoldED "
        "configuration)"}},
      {"missing GoldED file, named as typed",
       [](ScratchNode& n) {
         n.WriteStandardConfig();
         ReplaceInConfig(n, "/golded.cfg", "/GoldED/GoldED.Cfg");
         n.MakeDir("GoldED");
       },
       {"toss"},
       {"Runtime error #53, source code line N",
        "Detail: File not found (No such file or directory)", "File: %D/GoldED/GoldED.Cfg"}},
      {"base file that cannot be written (a directory in its place)",
       [](ScratchNode& n) {
         NodeWithOneArea(n);
         n.MakeDir("msgbase/AREA1/MSGH001.BBS");
       },
       {"toss"},
       {"Runtime error #75, source code line N", "Detail: Path/file access error (Is a directory)",
        "File: %D/msgbase/AREA1/MSGH001.BBS"}},
      {"unmapped drive",
       [](ScratchNode& n) { n.WriteStandardConfig(CrLf({"TEMP q:\\fido\\temp"})); },
       {"toss"},
       {"Runtime error #76, source code line N",
        "Detail: Path not found (drive Q: is not mapped; set QUASP_DRIVE_Q to the directory it "
        "stands for)",
        "File: Q:\\FIDO\\TEMP"}},
  };
  ASSERT_EQ(std::getenv("QUASP_DRIVE_Q"), nullptr);
  for (const AbortCase& c : cases) {
    ScratchNode node;
    c.setup(node);
    RunResult r = node.Run(c.args);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
    std::vector<std::string> expected, on_stderr;
    for (const std::string& line : c.lines) {
      expected.push_back(Expand(line, node.dir()));
      on_stderr.push_back("quasp: " + expected.back());
    }
    EXPECT_EQ(ReportLines(r.errors), on_stderr) << c.name;
    if (!c.logged) {
      EXPECT_TRUE(std::filesystem::is_empty(node.dir())) << c.name << ": wrote a file";
      EXPECT_NE(r.output.find("\xE2\x96\xA0 " + expected[0] + "\n"), std::string::npos) << c.name;
      continue;
    }
    std::vector<std::string> log = node.LogTexts();
    ASSERT_GE(log.size(), expected.size()) << c.name;
    std::vector<std::string> tail;
    for (size_t i = log.size() - expected.size(); i < log.size(); ++i) {
      tail.push_back(WithoutLocation(log[i]));
    }
    EXPECT_EQ(tail, expected) << c.name;
  }
}

// A base the run may not write: run as a user other than root (root may
// write any file), so the system's own "Permission denied" is what the
// sysop reads.
TEST(AbortReport, ReadOnlyBaseGivesTheSystemsReason) {
  ScratchNode node;
  NodeWithOneArea(node);
  ASSERT_EQ(node.Run({}).status, 0);  // compiles, creates the directories
  node.Write("msgbase/AREA1/MSGH001.BBS", "");
  node.Write("msgbase/AREA1/MSGT001.BBS", "");
  std::string prefix;
  if (geteuid() == 0) {
    QUASP_REQUIRE_TOOL("setpriv");
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    // nobody needs the program and the node; the bases alone stay read-only.
    std::filesystem::copy_file(QUASP_BINARY, node.Path("quasp"));
    ASSERT_EQ(std::system(("chmod -R a+rwX '" + node.dir() + "'").c_str()), 0);
  } else {
    std::filesystem::copy_file(QUASP_BINARY, node.Path("quasp"));
  }
  ASSERT_EQ(std::system(("chmod a-w '" + node.dir() + "'/msgbase/AREA1/MSG*.BBS").c_str()), 0);
  const std::string command = "cd '" + node.dir() + "' && QUASP_NOW='2026-12-21 14:05:09' " +
                              prefix + "./quasp toss >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << node.Read("out.txt");
  const std::vector<std::string> expected = {"Runtime error #75, source code line N",
                                             "Detail: Path/file access error (Permission denied)",
                                             "File: " + node.dir() + "/msgbase/AREA1/MSGH001.BBS"};
  std::vector<std::string> on_stderr;
  for (const std::string& line : expected) on_stderr.push_back("quasp: " + line);
  EXPECT_EQ(ReportLines(node.Read("err.txt")), on_stderr);
  std::vector<std::string> log = node.LogTexts();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(
                {WithoutLocation(log[log.size() - 3]), log[log.size() - 2], log.back()}),
            expected);
}

}  // namespace
}  // namespace quasp::test_support
