// Every input a fuzz target once found a fault with (fuzz/regressions/<target>/)
// and every seed of the fuzz corpus (fuzz/corpus/<target>/) is run through
// the real program here, in a node laid out as the fuzz targets lay theirs:
// each run must end with one of the program's own exit statuses (0, 1, 2),
// never by a signal or a sanitizer's abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Where a target's input goes in the node.
void PlaceInput(ScratchNode& node, const std::string& target, const std::string& bytes) {
  if (target == "toss_packet") {
    node.Write("temp/0000AAAA.PKT", bytes);
  } else if (target == "netmail_import") {
    node.Write("netmail/2.MSG", bytes);
  } else if (target == "quasp_cfg") {
    node.Write("QUASP.CFG", bytes + "\r\nGOLDEDCONFIG " + node.Path("golded.cfg") + "\r\n");
  } else if (target == "golded_cfg") {
    node.Write("golded.cfg", bytes);
  } else {
    node.Write("system/AREA.CFG", bytes);
  }
}

TEST(FuzzRegressions, EveryKeptInputEndsWithAStatusOfTheProgram) {
  size_t inputs = 0;
  for (const char* kind : {"regressions", "corpus"}) {
    for (const char* target :
         {"toss_packet", "netmail_import", "quasp_cfg", "golded_cfg", "area_cfg"}) {
      const fs::path dir = fs::path(QUASP_SOURCE_DIR) / "fuzz" / kind / target;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        ScratchNode node;
        MakeTossNode(node, CrLf({"PERSONAL Test Sysop", "MAXMSGSIZE 4096"}),
                     CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2", "SEENBY"}));
        PlaceInput(node, target, ReadFile(entry.path()));
        RunResult r = node.Run({"toss"});
        EXPECT_GE(r.status, 0) << r.output;
        EXPECT_LE(r.status, 2) << r.output;
        ++inputs;
      }
    }
  }
  EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace quasp::test_support
