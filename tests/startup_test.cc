// The real binary started in a scratch node: run header, help screen,
// dispatch order, configuration failures and the memory report.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

// Matches at the start of a line only, since rfind with position 0 tries no later place. The
// result is the first such index, or -1 when no line fits, so two results can be compared for
// order only after both are known not to be -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Gives area i the tag TEST.i and base i, so no two areas share a base. AreaCfg(2) yields four
// lines: AREA TEST.1, BASE 1, AREA TEST.2, BASE 2.
std::string AreaCfg(int areas) {
  std::vector<std::string> lines;
  for (int i = 1; i <= areas; ++i) {
    lines.push_back("AREA TEST." + std::to_string(i));
    lines.push_back("BASE " + std::to_string(i));
  }
  return CrLf(lines);
}

TEST(StartUp, RunHeaderAndLogLines) {
  ScratchNode node;
  node.WriteStandardConfig();
  // The third argument fixes the clock of the run, which is what lets the header line below be
  // compared exactly, weekday included.
  RunResult r = node.Run({"areafile"}, {}, "2026-12-21 14:05:09");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> log = node.LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "----------  Mon 21-Dec-2026, Quasp-Mirl v1.01:1903");
  // Every later line is "> hh:mm:ss  text".
  for (size_t i = 2; i < log.size(); ++i) {
    // Two characters of "> ", eight of the time and two spaces make 12, so the text starts at
    // offset 12 and the gap at 10. The length is asserted first because substr throws when its
    // start lies past the end.
    ASSERT_GE(log[i].size(), 12u) << log[i];
    EXPECT_EQ(log[i].substr(0, 2), "> ") << log[i];
    EXPECT_EQ(log[i].substr(10, 2), "  ") << log[i];
  }
  EXPECT_EQ(node.LogTexts().back(), "Quasp-Mirl complete.");
  // The BBS's export list is created when it is missing: 999 slots, groups
  // of four zero bytes.
  EXPECT_EQ(node.Read("msgbase/MSGEXPRT.BBS"), std::string(1000, '\0'));
  EXPECT_EQ(r.output.substr(0, 18), "\nQuasp-Mirl v1.01 ");
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << "standard output has Linux line ends";
}

TEST(StartUp, HelpScreenInMonoByteForByte) {
  ScratchNode node;
  node.WriteStandardConfig();
  ASSERT_EQ(node.Run({}).status, 0);  // first run compiles the configuration
  RunResult r = node.Run({"HeLp"});
  ASSERT_EQ(r.status, 0);
  std::string title = "Quasp-Mirl v1.01 - FidoNet echomail for Ezycom message bases";
  // The title has 60 characters, so (80 - 60) / 2 puts 10 spaces before it, and the resize then
  // adds 9 more behind it to fill 79 columns.
  std::string bar = std::string((80 - title.size()) / 2, ' ') + title;
  bar.resize(79, ' ');
  std::string arrow = std::string(17, ' ') + "\u25BA\u25BA\u25BA";
  // The help screen offers only the commands of this build, in the groups
  // FIX PACK ORPHAN / SCAN SCANALL / TOSS / LINK LINKALL / STATS.
  std::set<std::string> built;
  // A table entry with a null run function is a known word without an implementation. Building the
  // expected screen from the table keeps this test valid when a command is added to or left out of
  // the build.
  for (const app::Command& c : app::CommandTable()) {
    if (c.run != nullptr) built.insert(c.word);
  }
  auto has = [&](const char* w) { return built.count(w) > 0; };
  std::string usage = "QUASP";
  for (const char* w : {"FIX", "PACK", "ORPHAN"}) {
    if (has(w)) usage += std::string(" [") + w + "]";
  }
  // The usage line shows this pair only when both words are built, whereas the description lines
  // further down are chosen word by word.
  if (has("SCAN") && has("SCANALL")) usage += " [SCAN | SCANALL]";
  if (has("TOSS")) usage += " [TOSS]";
  if (has("LINK") && has("LINKALL")) usage += " [LINK | LINKALL]";
  if (has("STATS")) usage += " [STATS]";
  const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
      {{"FIX", "FIX:     Diagnose and fix messagebase errors."},
       {"PACK", "PACK:    Pack messagebase according to limits in AREA.CFG"},
       {"ORPHAN", "ORPHAN:  List/kill 'orphaned' messagebases that do not match with AREA.CFG"}},
      {{"SCAN", "SCAN:    Scan marked areas which have waiting outbound mail."},
       {"SCANALL", "SCANALL: Scan ALL areas for outbound mail."}},
      {{"TOSS", "TOSS:    Toss inbound echomail into messagebase."}},
      {{"LINK", "LINK:    Subject reply-link areas which need linking."},
       {"LINKALL", "LINKALL: Subject reply-link ALL areas."}},
      {{"STATS", "STATS:   Echomail statistics; saved to STAT.TXT"}},
  };
  std::string lines;
  for (const auto& group : groups) {
    std::string shown;
    for (const auto& [word, line] : group) {
      if (has(word)) shown += std::string(line) + "\n";
    }
    // A group with no built command vanishes together with its separator: the blank line is put
    // before a group, and only when an earlier one has been shown.
    if (!shown.empty()) lines += (lines.empty() ? "" : "\n") + shown;
  }
  std::string expected =
      "\n" + bar + "\n" + "\n" + arrow + " Native Linux echomail processor for FidoNet nodes\n" +
      arrow + " Report problems to the Quasp-Mirl developers\n" + "\n" + usage + "\n" + lines;
  // The help screen follows the memory report line.
  size_t report = r.output.find("areas allocated.");
  ASSERT_NE(report, std::string::npos) << r.output;
  // The report line ends with more text after the words searched for, so the comparison starts
  // behind the next line end.
  size_t end_of_report = r.output.find("\n", report) + 1;
  EXPECT_EQ(r.output.substr(end_of_report), expected);
  EXPECT_EQ(IndexOf(node.LogTexts(), "Quasp-Mirl complete."), -1);
}

TEST(StartUp, HelpWordsRunNoCommand) {
  ScratchNode node;
  node.WriteStandardConfig();
  // Covers an empty command line, both help words, a question mark glued to a command, and help
  // asked for after a valid command, which must then not run.
  for (std::vector<std::string> words :
       {std::vector<std::string>{}, {"?"}, {"help"}, {"areafile?"}, {"areafile", "help"}}) {
    // Emptied before each round so that the check on the log sees the lines of this run alone.
    node.Write("QUASP.LOG", "");
    RunResult r = node.Run(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("TOSS:    Toss inbound echomail"), std::string::npos);
    EXPECT_EQ(IndexOf(node.LogTexts(), "Quasp-Mirl complete."), -1);
  }
}

TEST(StartUp, DispatchesInFixedOrderOnceEach) {
  ScratchNode node;
  node.WriteStandardConfig();
  // The words are given out of order and scanall twice; the checks below want fix, scanall, toss,
  // with scanall logged once.
  RunResult r = node.Run({"scanall", "toss", "fix", "scanall", "tossit"});
  // TOSSIT is no command: the others run, and the status says so.
  ASSERT_EQ(r.status, 2) << r.output;
  std::vector<std::string> log = node.LogTexts();
  int fix = IndexOf(log, "Fix function.");
  int scanall = IndexOf(log, "Scan/all function.");
  // Either wording of the toss line will do. IndexOf gives -1 for the absent one, so the larger
  // value is the line that was found, or -1 when neither was.
  int toss = std::max(IndexOf(log, "TOSS"), IndexOf(log, "Toss function."));
  ASSERT_NE(fix, -1);
  ASSERT_NE(scanall, -1);
  ASSERT_NE(toss, -1);
  EXPECT_LT(fix, scanall);
  EXPECT_LT(scanall, toss);
  // Counts whole lines that are equal, not prefixes, to prove that the repeated word did not run
  // the command again.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l == "Scan/all function."; }),
            1);
  EXPECT_EQ(IndexOf(log, "TOSSIT"), -1);
  EXPECT_EQ(log.back(), "Quasp-Mirl complete.");
}

// Run from a pipe whose reader has gone (quasp toss | head), the program
// still finishes its work instead of being killed by SIGPIPE.
TEST(StartUp, ClosedStandardOutputDoesNotStopTheRun) {
  ScratchNode node;
  node.WriteStandardConfig();
  // The right-hand side closes its standard input, the pipe's reading end, and then exits with 0.
  // With pipefail the status of the pipeline is then that of quasp, so death by SIGPIPE would show
  // up as a non-zero status. Bash is called by name because std::system uses sh, which need not
  // know pipefail.
  std::string command = "cd '" + node.dir() +
                        "' && set -o pipefail && '" QUASP_BINARY
                        "' areafile | (exec 0<&-; sleep 0.5)";
  int status = std::system(("bash -c \"" + command + "\"").c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(node.LogTexts().back(), "Quasp-Mirl complete.");
}

TEST(StartUp, UnknownKeywordsAbort) {
  ScratchNode node;
  node.WriteStandardConfig();
  std::string cfg = node.Read("QUASP.CFG");
  // Insert two unknown keywords as lines 3 and 9.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < cfg.size()) {
    // The split relies on each line, the last one too, ending in CR LF: the next start is taken as
    // two characters past the match.
    size_t end = cfg.find("\r\n", start);
    lines.push_back(cfg.substr(start, end - start));
    start = end + 2;
  }
  lines.insert(lines.begin() + 2, "COLOUR blue");
  lines.insert(lines.begin() + 8, "Inbound\tc:\\fido\\in");
  node.Write("QUASP.CFG", CrLf(lines));
  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unrecognised keyword: COLOUR in line 3 of QUASP.CFG"), std::string::npos)
      << r.output;
  // The message quotes the offending line in upper case and shows its tab as the visible character
  // U+25CB.
  EXPECT_NE(r.output.find("Unrecognised keyword: INBOUND\u25CBC:\\FIDO\\IN in line 9 of QUASP.CFG"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("2 keyword error(s) detected. Aborted."), std::string::npos);
  // An aborted compile must not leave a compiled configuration behind.
  EXPECT_FALSE(node.Exists("QUASP.QSP"));
}

// The marker " ... " in the output tells that a run compiled. Each touch of either source must
// bring it back for exactly one run, which is why two of the touches are followed by a second,
// quiet run.
TEST(StartUp, RecompilesOnlyWhenASourceChanged) {
  ScratchNode node;
  node.WriteStandardConfig();
  node.Write("system/AREA.CFG", AreaCfg(2));
  // Both sources get a fixed time, so that later changes come from Touch alone. The steps of 100
  // seconds are wide enough to show even in a time stamp with coarse resolution.
  node.Touch("QUASP.CFG", 1700000000);
  node.Touch("golded.cfg", 1700000000);
  EXPECT_NE(node.Run({"areafile"}).output.find(" ... "), std::string::npos);
  EXPECT_EQ(node.Run({"areafile"}).output.find(" ... "), std::string::npos);
  node.Touch("golded.cfg", 1700000100);
  EXPECT_NE(node.Run({"areafile"}).output.find(" ... "), std::string::npos);
  EXPECT_EQ(node.Run({"areafile"}).output.find(" ... "), std::string::npos);
  node.Touch("QUASP.CFG", 1700000200);
  EXPECT_NE(node.Run({"areafile"}).output.find(" ... "), std::string::npos);
}

TEST(StartUp, DomainWarnings) {
  ScratchNode node;
  node.WriteStandardConfig("", "2:280/5555");
  // Two of the three addresses lack a domain, and the third has one, so two warnings are due. The
  // lines also vary the case of the keyword and carry a trailing comment; an address without a
  // point is reported as point 0.
  node.Write("golded.cfg",
             CrLf({"ADDRESS 2:280/5555", "AKA 2:280/5555.1 ; my point", "aka 9:999/99@othernet"}));
  RunResult r = node.Run({"areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> log = node.LogTexts();
  EXPECT_NE(IndexOf(log, "! Warning: Domain (@name) not defined for address 2:280/5555.0"), -1);
  EXPECT_NE(IndexOf(log, "! Warning: Domain (@name) not defined for address 2:280/5555.1"), -1);
  EXPECT_EQ(IndexOf(log, "! Warning: Domain (@name) not defined for address 9:999/99.0"), -1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "! Solution: Please edit GOLDED.CFG"), 2);
  EXPECT_NE(IndexOf(log, "! 2 config warning(s)."), -1);
}

TEST(StartUp, NoAddressEndsTheRun) {
  ScratchNode node;
  node.WriteStandardConfig();
  node.Write("golded.cfg", CrLf({"USERNAME Nobody"}));
  RunResult r = node.Run({"areafile"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(IndexOf(node.LogTexts(), "No addresses found in GOLDED.CFG"), -1);
  // Nothing the next run could take for a current compiled configuration.
  RunResult again = node.Run({"areafile"});
  EXPECT_EQ(again.status, 1);
}

TEST(StartUp, MemoryReportAndLowMemoryWarning) {
  ScratchNode node;
  node.WriteStandardConfig();
  node.Write("system/AREA.CFG", AreaCfg(200));
  std::map<std::string, std::string> env = {
      {"QUASP_FREE_MEMORY", std::to_string(65536 + 216 * 230)}};
  RunResult r = node.Run({"areafile"}, env);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> log = node.LogTexts();
  int report = IndexOf(log, "Free memory ");
  ASSERT_NE(report, -1);
  EXPECT_NE(log[report].find(" bytes, 200/230 areas allocated. (87%)"), std::string::npos)
      << log[report];
  // The warning has to be the very next line after the report, not just somewhere in the log.
  EXPECT_EQ(log[report + 1], "WARNING: Available memory for area records is getting low.");
}

// Room for 250 records against 300 areas: the run must end with an error naming both figures
// instead of working with a part of the table.
TEST(StartUp, AreaTableThatDoesNotFit) {
  ScratchNode node;
  node.WriteStandardConfig();
  node.Write("system/AREA.CFG", AreaCfg(300));
  RunResult r = node.Run({"areafile"}, {{"QUASP_FREE_MEMORY", std::to_string(65536 + 216 * 250)}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      IndexOf(node.LogTexts(), "Can't allocate enough memory to read AREA.QSP! 250/300 records."),
      -1);
}

// TEMP leads through a plain file, so its directory cannot be made, whatever rights the test runs
// with.
TEST(StartUp, RuntimeErrorIsLoggedWithLocationAndExitsOne) {
  ScratchNode node;
  node.Write("blocker", "a file where a directory should be");
  node.WriteStandardConfig("TEMP " + node.dir() + "/blocker/temp\r\n");
  RunResult r = node.Run({"areafile"});
  EXPECT_EQ(r.status, 1) << r.output;
  std::vector<std::string> log = node.LogTexts();
  int error = IndexOf(log, "Runtime error #76, source code line ");
  ASSERT_NE(error, -1) << r.output;
  // The prefix found above is 36 characters long, so the number starts right there. Only its being
  // positive is checked, which leaves the code free to change.
  EXPECT_GT(std::stoi(log[error].substr(36)), 0);
  EXPECT_EQ(log[error + 1], "Detail: Path not found (Not a directory)");
  // A Linux path as typed, which can be pasted into a shell.
  EXPECT_EQ(log[error + 2], "File: " + node.dir() + "/blocker/temp");
  EXPECT_EQ(IndexOf(log, "Quasp-Mirl complete."), -1);
}

// A failure is reported under the code of the step that failed, never under
// a code a finished helper left behind.
TEST(StartUp, FailureReportsTheCodeOfItsOwnStep) {
  ScratchNode node;
  node.WriteStandardConfig("TEMP blocker/temp");
  node.Write("blocker", "a file where a directory should be");
  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 1);
  // 1404: the directory helper's own step of creating the directory.
  EXPECT_NE(r.output.find("Runtime error #76, source code line 1404"), std::string::npos)
      << r.output;
}

TEST(StartUp, FullDiskDuringTheCompileReportsTheCompileStep) {
  // The node directory is a small disk, filled up but for the pages that the
  // run lock and the log take; the other directories and the GoldED file are
  // elsewhere.
  ScratchNode outside;
  outside.Write("golded.cfg", CrLf({"ADDRESS 2:280/5555@fidonet"}));
  ScratchNode node;
  if (mount("tmpfs", node.dir().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  std::vector<std::string> config;
  for (const char* key : {"SYSTEM", "TEMP", "INBOUND", "OUTBOUND", "NETMAIL", "MSGBASE"}) {
    config.push_back(std::string(key) + " " + outside.dir());
  }
  config.push_back("GOLDEDCONFIG " + outside.Path("golded.cfg"));
  config.push_back("SCREEN MONO");
  node.Write("QUASP.CFG", CrLf(config));
  // With 4k pages the 64k disk holds 16. QUASP.CFG takes one and this file 13, which leaves the
  // two for lock and log. Anything that makes the configuration or the log need another page
  // shifts the point of failure.
  const std::string fill =
      "dd if=/dev/zero of='" + node.Path("FILL") + "' bs=4k count=13 2>/dev/null";
  ASSERT_EQ(std::system(fill.c_str()), 0);
  RunResult r = node.Run({"toss"});
  // The log goes away with the disk, so the checks below can use only what r has captured. A lazy
  // unmount works even if something still holds the directory.
  umount2(node.dir().c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1);
  // 2111: writing the compiled configuration's final header, not a step of
  // the GoldED address reading that ran just before it.
  EXPECT_NE(r.output.find("Runtime error #61, source code line 2111"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace quasp::test_support
