// Configuration input as the real program meets it: a line that is no whole
// address, or a FIFO where a file should be, stops the run before any mail
// moves; a text too long for its field is only cut, with a warning, so one
// long line does not stop all mail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// A packet from 2:280/5 with one echomail message for `tag`.
std::string EchoPacket(const std::string& tag) {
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
  m.text = "AREA:" + tag + "\r\x01MSGID: 2:280/5 1\rHello\r";
  writer.Add(m);
  return writer.Bytes();
}

// A node with mail waiting: a packet in TEMP and one a mailer left in INBOUND.
void WaitingMail(ScratchNode& node) {
  node.Write("temp/00000001.PKT", EchoPacket("ECHO.ONE"));
  node.Write("inbound/0000AAAA.PKT", EchoPacket("ECHO.ONE"));
}

// Nothing of the waiting mail moved: both packets where they were, no base
// written.
void ExpectNoMailMoved(const ScratchNode& node, const std::string& name) {
  EXPECT_EQ(node.Read("temp/00000001.PKT"), EchoPacket("ECHO.ONE")) << name;
  EXPECT_EQ(node.Read("inbound/0000AAAA.PKT"), EchoPacket("ECHO.ONE")) << name;
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH001.BBS")) << name;
}

std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// The abort lines are the last of QUASP.LOG and all of standard error.
void ExpectAbortLines(const ScratchNode& node, const RunResult& r,
                      const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> expected, on_stderr;
  for (const std::string& line : lines) {
    expected.push_back(Expand(line, node.dir()));
    on_stderr.push_back("quasp: " + expected.back());
  }
  EXPECT_EQ(ReportLines(r.errors), on_stderr) << name;
  const std::vector<std::string> log = node.LogTexts();
  ASSERT_GE(log.size(), expected.size()) << name;
  std::vector<std::string> tail;
  for (size_t i = log.size() - expected.size(); i < log.size(); ++i) {
    tail.push_back(WithoutLocation(log[i]));
  }
  EXPECT_EQ(tail, expected) << name;
}

const std::string kRange = " is not a whole number from 0 to 32767";

struct AddressCase {
  const char* name;
  std::vector<std::string> golded;  // GOLDED.CFG lines
  std::vector<std::string> area_cfg;
  std::vector<std::string> lines;  // the abort lines ("%D": the node directory)
};

TEST(ConfigInput, BadAddressStopsTheRunBeforeMailMoves) {
  const std::vector<std::string> areas = {"AREA ECHO.ONE", "BASE 1"};
  const std::string golded = "%D/golded.cfg";
  const AddressCase cases[] = {
      {"ADDRESS foo",
       {"USERNAME Test Sysop", "ADDRESS foo"},
       areas,
       {"Bad address: ADDRESS foo in line 2 of " + golded + " (no zone: the form is zone:net/node)",
        "1 address error(s) in " + golded + ". Aborted."}},
      {"ADDRESS 2:280.5555",
       {"ADDRESS 2:280.5555"},
       areas,
       {"Bad address: ADDRESS 2:280.5555 in line 1 of " + golded +
            " (no \"/\" between net and node)",
        "1 address error(s) in " + golded + ". Aborted."}},
      {"AKA 280/5555 after a good ADDRESS",
       {"ADDRESS 2:280/5555@fidonet", "AKA 280/5555 ; point"},
       areas,
       {"Bad address: AKA 280/5555 in line 2 of " + golded +
            " (no zone: the form is zone:net/node)",
        "1 address error(s) in " + golded + ". Aborted."}},
      {"ADDRESS 2:280/55x55 on line 7",
       {"; my node", "USERNAME Test Sysop", "", "ORIGIN x", "AKA 2:280/5555.1@fidonet",
        "ADDRESS 2:280/5555@fidonet", "ADDRESS 2:280/55x55"},
       areas,
       {"Bad address: ADDRESS 2:280/55x55 in line 7 of " + golded + " (node \"55x55\"" + kRange +
            ")",
        "1 address error(s) in " + golded + ". Aborted."}},
      {"UPLINK 2:280/55x55 in AREA.CFG",
       {"ADDRESS 2:280/5555@fidonet"},
       {"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/55x55"},
       {"AREA.CFG line 3: UPLINK 2:280/55x55 is not an address: node \"55x55\"" + kRange +
            " (area ECHO.ONE)",
        "1 error(s) in AREA.CFG. Aborted."}},
      {"LOCALAKA foo in AREA.CFG",
       {"ADDRESS 2:280/5555@fidonet"},
       {"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/5", "LOCALAKA foo"},
       {"AREA.CFG line 4: LOCALAKA foo is not an address: no zone: the form is zone:net/node "
        "(area ECHO.ONE)",
        "1 error(s) in AREA.CFG. Aborted."}},
  };
  for (const AddressCase& c : cases) {
    ScratchNode node;
    MakeTossNode(node, "", CrLf(c.area_cfg));
    node.Write("golded.cfg", CrLf(c.golded));
    WaitingMail(node);
    for (int run = 1; run <= 2; ++run) {
      // The second run finds the source unchanged and still refuses it.
      RunResult r = node.Run({"toss"});
      EXPECT_EQ(r.status, 1) << c.name << " run " << run << "\n" << r.output;
      ExpectAbortLines(node, r, c.lines, c.name);
      ExpectNoMailMoved(node, c.name);
    }
    // A GoldED file that fails leaves no QUASP.QSP the next run could trust.
    const bool area_cfg_case = std::string(c.name).find("AREA.CFG") != std::string::npos;
    EXPECT_EQ(node.Exists("QUASP.QSP"), area_cfg_case) << c.name;
  }
}

TEST(ConfigInput, MendedAddressLetsTheMailMove) {
  ScratchNode node;
  MakeTossNode(node, "", CrLf({"AREA ECHO.ONE", "BASE 1"}));
  node.Write("golded.cfg", CrLf({"USERNAME Test Sysop", "ADDRESS 2:280/55x55"}));
  WaitingMail(node);
  ASSERT_EQ(node.Run({"toss"}).status, 1);
  ExpectNoMailMoved(node, "bad address");

  node.Write("golded.cfg", CrLf({"USERNAME Test Sysop", "ADDRESS 2:280/5555@fidonet"}));
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(node.Exists("temp/00000001.PKT"));
  EXPECT_FALSE(node.Exists("inbound/0000AAAA.PKT"));
  EXPECT_EQ(BaseTexts(node, 1).size(), 1u);  // the second copy is a duplicate
}

struct FifoCase {
  const char* name;
  const char* fifo;         // made in the node in place of a file
  std::string extra_lines;  // for QUASP.CFG ("%D": the node directory)
  std::vector<std::string> lines;
};

// Every configured file quasp reads is opened without waiting and refused
// unless it is a regular file.
TEST(ConfigInput, FifoInPlaceOfAConfigurationFileIsRefusedWithoutWaiting) {
  const std::string detail = "Detail: Path/file access error (A FIFO, not a regular file)";
  // A keyword given twice keeps its last value: the extra lines name the
  // FIFO in place of the standard node's file.
  const FifoCase cases[] = {
      {"GOLDEDCONFIG",
       "golded.fifo",
       "GOLDEDCONFIG %D/golded.fifo\r\n",
       {"Runtime error #75, source code line N", detail, "File: %D/golded.fifo"}},
      {"AREA.CFG",
       "system/AREA.CFG",
       "",
       {"Runtime error #75, source code line N", detail, "File: %D/system/AREA.CFG"}},
      {"QUASP.CFG",
       "QUASP.CFG",
       "",
       {"Runtime error #75, source code line N", detail, "File: QUASP.CFG (%D/QUASP.CFG)"}},
      {"AREADESC, read when the toss creates an area",
       "areas.fifo",
       "AREADESC %D/areas.fifo\r\n",
       {"Runtime error #75, source code line N", detail, "File: %D/areas.fifo"}},
  };
  for (const FifoCase& c : cases) {
    ScratchNode node;
    MakeTossNode(node, Expand(c.extra_lines, node.dir()), CrLf({"AREA ECHO.ONE", "BASE 1"}));
    const std::string fifo = node.Path(c.fifo);
    ::unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0) << c.name;
    node.Write("temp/00000001.PKT", EchoPacket("NEW.ECHO"));
    RunResult r;
    {
      FifoRescue rescue({fifo});
      r = node.Run({"toss"});
    }
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
    ExpectAbortLines(node, r, c.lines, c.name);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name << ": replaced";
  }
}

// Texts too long for their fields are cut, MAXAREAS above 999 lowered, each
// with a warning naming the file and line; the mail still moves. Paths and
// commands are never cut: a cut one names another.
TEST(ConfigInput, LongTextsAreCutWithAWarningAndTheMailMoves) {
  ScratchNode node;
  const std::string origin = std::string(60, 'o') + "-and-more";
  MakeTossNode(node,
               CrLf({"ORIGIN " + origin, "TEAR " + std::string(25, 't'), "MAXAREAS 2000",
                     "PERSONAL " + std::string(40, 'p')}),
               CrLf({"AREA ECHO.ONE", "BASE 1", "DESC " + std::string(45, 'd'),
                     "ORIGIN " + std::string(65, 'a'), "TEAR short"}));
  // One packet: a duplicate would create DUPES, and the toss's compile of
  // the longer AREA.CFG would warn once more.
  node.Write("temp/00000001.PKT", EchoPacket("ECHO.ONE"));
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.errors, "");
  const std::vector<std::string> warnings = {
      "! Warning: ORIGIN in line 10 of QUASP.CFG cut to its 60 characters",
      "! Warning: TEAR in line 11 of QUASP.CFG cut to its 20 characters",
      "! Warning: MAXAREAS in line 12 of QUASP.CFG lowered from 2000 to 999",
      "! Warning: PERSONAL in line 13 of QUASP.CFG cut to its 36 characters",
      "! 4 config warning(s).",
      "! Warning: AREA.CFG line 3: DESC cut to its 40 characters (area ECHO.ONE)",
      "! Warning: AREA.CFG line 4: ORIGIN cut to its 60 characters (area ECHO.ONE)",
      "! 2 config warning(s).",
  };
  std::vector<std::string> seen;
  for (const std::string& line : node.LogTexts()) {
    if (line.rfind("! ", 0) == 0) seen.push_back(line);
  }
  EXPECT_EQ(seen, warnings);
  for (const std::string& w : warnings) {
    EXPECT_NE(r.output.find(w), std::string::npos) << w;
  }
  const std::string qsp = node.Read("QUASP.QSP");
  ASSERT_GE(qsp.size(), 852u);
  EXPECT_EQ(qsp.substr(594, 60), std::string(60, 'o'));
  EXPECT_EQ(qsp.substr(714, 2), "\xe7\x03");
  const std::string area_qsp = node.Read("AREA.QSP");
  ASSERT_EQ(area_qsp.size(), 4u + 182);
  EXPECT_EQ(area_qsp.substr(4 + 40, 40), std::string(40, 'd'));
  EXPECT_EQ(area_qsp.substr(4 + 102, 60), std::string(60, 'a'));
  EXPECT_FALSE(node.Exists("temp/00000001.PKT"));
  EXPECT_EQ(BaseTexts(node, 1).size(), 1u);

  // Compiled once: the next run neither compiles nor warns again.
  ASSERT_EQ(node.Run({}).status, 0);
  int after = 0;
  for (const std::string& line : node.LogTexts()) after += line.rfind("! ", 0) == 0;
  EXPECT_EQ(after, static_cast<int>(warnings.size()));
}

TEST(ConfigInput, PathOrCommandTooLongStillStopsTheRun) {
  const struct {
    std::string line, why;
  } cases[] = {
      // The trailing "\\" counts: 38 letters and the drive make 42.
      {"TEMP C:\\" + std::string(38, 'T'), "longer than its 40 characters"},
      {"TEMP /" + std::string(4095, 't'), "longer than its 4095 characters"},
      {"UNPACK unzip -o -j %S -d " + std::string(63, 'x'), "longer than its 80 characters"},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    MakeTossNode(node, CrLf({c.line}));
    WaitingMail(node);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 1) << c.line << "\n" << r.output;
    ExpectAbortLines(node, r,
                     {"Invalid value: " + c.line + " in line 10 of QUASP.CFG (" + c.why + ")",
                      "1 keyword error(s) detected. Aborted."},
                     c.line);
    ExpectNoMailMoved(node, c.line);
  }
}

}  // namespace
}  // namespace quasp::test_support
