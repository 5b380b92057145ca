// The command line as cron jobs and mailers use it: --help, --version, -C DIR,
// --quiet, options anywhere and a mistyped command word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

// Outside any node: the usage is printed and nothing is written anywhere.
TEST(CommandLine, HelpAndVersionTouchNoNode) {
  for (const char* option : {"--help", "-h", "--version"}) {
    ScratchNode empty;
    RunResult r = empty.Run({option, "toss"});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.errors, "") << option;
    EXPECT_TRUE(std::filesystem::is_empty(empty.dir())) << option << " wrote a file";
    if (std::string(option) == "--version") {
      EXPECT_EQ(r.output, "Quasp-Mirl v1.01 (build 1903)\n");
      continue;
    }
    EXPECT_EQ(r.output.rfind("usage: quasp [-q] [-C DIR] COMMAND...\n", 0), 0u) << r.output;
    for (const char* part : {"QUASP_DRIVE_X", "Exit status:", "  2  the run completed"}) {
      EXPECT_NE(r.output.find(part), std::string::npos) << part;
    }
    // Every command of this build is listed, and only those.
    for (const app::Command& c : app::CommandTable()) {
      const bool listed = r.output.find("\n  " + std::string(c.word) + " ") != std::string::npos;
      EXPECT_EQ(listed, c.run != nullptr) << c.word;
    }
  }
}

TEST(CommandLine, DirectoryOptionRunsInTheNode) {
  ScratchNode node, elsewhere;
  node.WriteStandardConfig();
  for (std::vector<std::string> args : {std::vector<std::string>{"-C", node.dir(), "areafile"},
                                        {"--dir", node.dir(), "areafile"},
                                        {"--dir=" + node.dir(), "areafile"}}) {
    node.Write("QUASP.LOG", "");
    RunResult r = node.RunFrom(elsewhere.dir(), args);
    EXPECT_EQ(r.status, 0) << args[0] << r.output;
    EXPECT_TRUE(Logged(node, "Quasp-Mirl complete.")) << args[0];
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.dir())) << args[0];
  }
  RunResult missing = node.RunFrom(elsewhere.dir(), {"-C", node.dir() + "/nowhere", "toss"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "quasp: cannot change to the directory " + node.dir() +
                                "/nowhere: No such file or directory\n");
}

// Options stand anywhere among the words, as crontab lines are written.
TEST(CommandLine, OptionsBeforeAndAfterTheWords) {
  ScratchNode node, elsewhere;
  node.WriteStandardConfig();
  struct Case {
    std::vector<std::string> args;
    bool quiet;
  } cases[] = {
      {{"toss", "-C", node.dir()}, false},
      {{"-C", node.dir(), "toss", "--quiet"}, true},
      {{"toss", "-q", "--dir=" + node.dir(), "areafile"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    node.Write("QUASP.LOG", "");
    RunResult r = node.RunFrom(elsewhere.dir(), c.args);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(Logged(node, "Toss complete."));
    EXPECT_TRUE(Logged(node, "Quasp-Mirl complete."));
    EXPECT_EQ(r.output.empty(), c.quiet) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.dir()));
  }
  // An option after the words is still an option: the version, no toss.
  node.Write("QUASP.LOG", "");
  RunResult version = node.Run({"toss", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "Quasp-Mirl v1.01 (build 1903)\n");
  EXPECT_EQ(node.Read("QUASP.LOG"), "");
}

// "--" ends the options: what follows is a command word, even "--version".
TEST(CommandLine, DoubleDashEndsTheOptions) {
  ScratchNode node;
  node.WriteStandardConfig();
  RunResult r = node.Run({"--", "toss"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "Toss complete."));
  node.Write("QUASP.LOG", "");
  r = node.Run({"toss", "--", "--version"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Logged(node, "Toss complete."));
  EXPECT_EQ(r.errors, "quasp: Unknown command word --VERSION ignored\n");
}

// getopt's own words for what is wrong, a pointer to --help, status 1, and
// no node touched.
TEST(CommandLine, UnknownOptionsAndMissingArguments) {
  const std::string more = "Try 'quasp --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"--frobnicate"}, "quasp: unrecognized option '--frobnicate'\n"},
      {{"toss", "-x"}, "quasp: invalid option -- 'x'\n"},
      {{"--quiet=yes", "toss"}, "quasp: option '--quiet' doesn't allow an argument\n"},
      {{"toss", "-C"}, "quasp: option requires an argument -- 'C'\n"},
      {{"toss", "--dir"}, "quasp: option '--dir' requires an argument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScratchNode node;
    node.WriteStandardConfig();
    RunResult r = node.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, c.errors + more);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(node.Exists("QUASP.LOG"));
  }
}

TEST(CommandLine, MkpktHelpPrintsItsUsage) {
  const std::string out = "/tmp/quasp-mkpkt-help-" + std::to_string(getpid());
  const int status = std::system((std::string(QUASP_MKPKT) + " --help > " + out).c_str());
  EXPECT_EQ(status, 0);
  std::ifstream in(out);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "usage: mkpkt --out DIR [--packets N] [--messages M] [--areas A]");
  std::remove(out.c_str());
}

// "quasp tosss" in a crontab: the rest of the run goes on, but its status
// and standard error say so.
TEST(CommandLine, UnknownCommandWordIsLogged) {
  ScratchNode node;
  node.WriteStandardConfig();
  RunResult r = node.Run({"tosss", "AreaFile", "x?y"});
  EXPECT_EQ(r.status, 0) << r.output;
  // "x?y" asks for the help screen, so nothing runs and nothing is logged.
  EXPECT_FALSE(Logged(node, "Unknown command word TOSSS ignored"));
  r = node.Run({"tosss", "AreaFile"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Logged(node, "Unknown command word TOSSS ignored"));
  EXPECT_EQ(r.errors, "quasp: Unknown command word TOSSS ignored\n");
  EXPECT_NE(r.output.find("\xE2\x96\xA0 Unknown command word TOSSS ignored\n"), std::string::npos)
      << r.output;
  EXPECT_FALSE(Logged(node, "Unknown command word AREAFILE ignored"));
  EXPECT_TRUE(Logged(node, "Quasp-Mirl complete."));
}

// TEMP /srv/fido/temp must create /srv/fido/temp, the name the mailer was
// given, and the log shows it as a path to paste into a shell.
TEST(CommandLine, LinuxDirectoriesAreCreatedAsTyped) {
  ScratchNode node;
  node.WriteStandardConfig(CrLf({"TEMP " + node.dir() + "/Mail/temp"}));
  node.MakeDir("Mail");
  RunResult r = node.Run({"areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* dir : {"system", "Mail/temp", "inbound", "outbound", "netmail", "msgbase"}) {
    EXPECT_TRUE(std::filesystem::is_directory(node.Path(dir))) << dir;
    EXPECT_TRUE(Logged(node, "Creating " + node.Path(dir) + "/")) << dir;
  }
  for (const char* upper : {"SYSTEM", "MAIL", "Mail/TEMP", "INBOUND", "MSGBASE"}) {
    EXPECT_FALSE(std::filesystem::exists(node.Path(upper))) << upper;
  }
}

}  // namespace
}  // namespace quasp::test_support
