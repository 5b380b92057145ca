// Files the program replaces whole (the GoldED area file here) keep what the
// sysop made of their name: a symlink stays a link and its target gets the
// new text; a device is written in place; a FIFO is never replaced.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

void MakeNode(ScratchNode& node, const std::string& area_file) {
  node.WriteStandardConfig();
  std::string cfg = node.Read("QUASP.CFG");
  cfg += "AREAFILE " + area_file + "\r\n";
  node.Write("QUASP.CFG", cfg);
  node.MakeDir("system");
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
}

TEST(ReplaceTarget, SymlinkedAreaFileStaysALinkToTheNewText) {
  ScratchNode node;
  node.MakeDir("golded");
  node.Write("golded/areas.cfg", "old\r\n");
  fs::create_symlink(node.Path("golded/areas.cfg"), node.Path("goldarea.cfg"));
  MakeNode(node, node.Path("goldarea.cfg"));
  RunResult r = node.Run({"areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_symlink(node.Path("goldarea.cfg")));
  EXPECT_NE(node.Read("golded/areas.cfg").find("AREADEF ECHO.ONE "), std::string::npos);
  EXPECT_FALSE(node.Exists("golded/areas.$$$"));
  EXPECT_FALSE(node.Exists("goldarea.$$$"));
}

TEST(ReplaceTarget, DevNullIsWrittenInPlace) {
  ScratchNode node;
  MakeNode(node, "/dev/null");
  RunResult r = node.Run({"areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_FALSE(fs::exists("/dev/null.$$$"));
}

TEST(ReplaceTarget, FifoIsRefusedNotReplaced) {
  ScratchNode node;
  ASSERT_EQ(mkfifo(node.Path("goldarea.cfg").c_str(), 0666), 0);
  MakeNode(node, node.Path("goldarea.cfg"));
  RunResult r = node.Run({"areafile"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Runtime error #75"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("goldarea.cfg"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_fifo(node.Path("goldarea.cfg")));
  EXPECT_FALSE(node.Exists("goldarea.$$$"));
}

// Two edits of AREA.CFG within one DOS time stamp (two seconds), of the same
// size: the second is seen by its modification time.
TEST(ReplaceTarget, SecondEditInTheSameSecondIsCompiled) {
  ScratchNode node;
  MakeNode(node, node.Path("goldarea.cfg"));
  const long when = 1766325908;  // an even second
  node.Touch("system/AREA.CFG", when);
  ASSERT_EQ(node.Run({"areafile"}).status, 0);
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.TWO", "BASE 1"}));
  node.Touch("system/AREA.CFG", when + 1);
  ASSERT_EQ(node.Run({"areafile"}).status, 0);
  EXPECT_NE(node.Read("goldarea.cfg").find("AREADEF ECHO.TWO "), std::string::npos);
  EXPECT_NE(node.Read("AREA.QSP").find("ECHO.TWO"), std::string::npos);
}

}  // namespace
}  // namespace quasp::test_support
