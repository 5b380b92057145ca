// A node whose every directory is named by a Linux path of 200 characters,
// longer than a setting's field in the compiled configuration: toss, scan and
// PACK leave the files they leave on a node of short paths, byte for byte,
// and the compiled configuration follows edits of QUASP.CFG.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLength = 200;
const char* const kDirs[] = {"system", "temp", "inbound", "outbound", "netmail", "msgbase"};

// The directory `name` of the node at a path of 200 characters, below it.
std::string LongDir(const ScratchNode& node, const std::string& name) {
  const std::string pad(kLength - node.dir().size() - 2 - name.size(), 'p');
  return node.dir() + "/" + pad + "/" + name;
}

// Moves each directory of a node built with short paths to its long path,
// with a link of its short name for the checks, and the GoldED files beside
// them; QUASP.CFG names the long paths.
void Lengthen(ScratchNode& node) {
  std::string cfg = node.Read("QUASP.CFG");
  auto replace = [&cfg](const std::string& from, const std::string& to) {
    const size_t at = cfg.find(from + "\r\n");
    ASSERT_NE(at, std::string::npos) << from;
    cfg.replace(at, from.size(), to);
  };
  for (const std::string name : kDirs) {
    const std::string long_dir = LongDir(node, name);
    ASSERT_EQ(long_dir.size(), kLength);
    fs::create_directories(fs::path(long_dir).parent_path());
    fs::rename(node.Path(name), long_dir);
    fs::create_directory_symlink(long_dir, node.Path(name));
    replace(node.dir() + "/" + name, long_dir);
  }
  const std::string gold = LongDir(node, "gold");
  fs::create_directories(gold);
  fs::rename(node.Path("golded.cfg"), gold + "/golded.cfg");
  replace(node.dir() + "/golded.cfg", gold + "/golded.cfg");
  replace(node.dir() + "/goldarea.cfg", gold + "/goldarea.cfg");
  node.Write("QUASP.CFG", cfg);
}

// `bytes` with each long directory path written as its short one, and the
// node's own directory as "NODE" (a flow file names its bundle's path).
std::string Normalised(const ScratchNode& node, std::string bytes) {
  auto replace_all = [&bytes](const std::string& from, const std::string& to) {
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
      bytes.replace(at, from.size(), to);
      at += to.size();
    }
  };
  for (const std::string name : kDirs) replace_all(LongDir(node, name), node.dir() + "/" + name);
  replace_all(node.dir(), "NODE");
  return bytes;
}

// Every file below the node's directories, by its short name, with its bytes
// normalised.
std::map<std::string, std::string> NodeFiles(const ScratchNode& node) {
  std::map<std::string, std::string> files;
  for (const std::string name : kDirs) {
    const fs::path dir = fs::canonical(node.Path(name));
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string relative = name + "/" + fs::relative(e.path(), dir).string();
      std::string bytes = node.Read(relative);
      // A zip bundle holds its members' times: their bytes are compared.
      if (bytes.rfind("PK\x03\x04", 0) == 0) {
        bytes.clear();
        for (const Member& m : UnzipMembers(node, relative)) bytes += m.name + ":" + m.bytes + "\n";
      }
      files[relative] = Normalised(node, bytes);
    }
  }
  return files;
}

struct Case {
  const char* what;
  std::function<void(ScratchNode&)> setup;
  std::vector<std::string> args;
  const char* tool;
};

TEST(LongPaths, TossScanAndPackDoWhatTheyDoOnShortPaths) {
  // OUTBOUNDSTYLE BSO on both: a file-attach netmail could not name a
  // bundle in so long an OUTBOUND.
  const Case cases[] = {
      {"toss", SetUpSweptToss, {"toss"}, "tar"},
      {"scan", SetUpSweptScan, {"scan"}, "zip"},
      {"PACK", SetUpSweptBase, {"PACK"}, "tar"},
  };
  for (const Case& c : cases) {
    QUASP_REQUIRE_TOOL(c.tool);
    ScratchNode short_paths, long_paths;
    for (ScratchNode* node : {&short_paths, &long_paths}) {
      c.setup(*node);
      node->Write("QUASP.CFG", node->Read("QUASP.CFG") + "OUTBOUNDSTYLE BSO\r\n");
    }
    Lengthen(long_paths);
    const RunResult want = short_paths.Run(c.args);
    const RunResult got = long_paths.Run(c.args);
    ASSERT_EQ(want.status, 0) << c.what << "\n" << want.output;
    EXPECT_EQ(got.status, 0) << c.what << "\n" << got.output;
    const auto want_files = NodeFiles(short_paths);
    const auto got_files = NodeFiles(long_paths);
    EXPECT_GT(want_files.size(), 3u) << c.what;
    for (const auto& [name, bytes] : want_files) {
      const auto it = got_files.find(name);
      if (it == got_files.end()) {
        ADD_FAILURE() << c.what << ": " << name << " missing";
      } else {
        EXPECT_TRUE(it->second == bytes) << c.what << ": " << name << " differs";
      }
    }
    EXPECT_EQ(got_files.size(), want_files.size()) << c.what;
    const std::string gold = LongDir(long_paths, "gold") + "/goldarea.cfg";
    EXPECT_EQ(fs::exists(gold), fs::exists(short_paths.Path("goldarea.cfg"))) << c.what;
  }
}

TEST(LongPaths, FileAttachNetmailRefusesAnOutboundItCannotName) {
  ScratchNode node;
  SetUpSweptScan(node);
  Lengthen(node);
  const RunResult r = node.Run({"scan"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Invalid value: OUTBOUND " + LongDir(node, "outbound") +
                          " in line 4 of QUASP.CFG (longer than its 60 characters for file-attach "
                          "netmail; OUTBOUNDSTYLE BSO has no such limit)"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(ListDir(node, "netmail").empty());
}

TEST(LongPaths, TheCompiledConfigurationFollowsQuaspCfg) {
  QUASP_REQUIRE_TOOL("tar");
  ScratchNode node;
  SetUpSweptToss(node);
  node.Write("QUASP.CFG", node.Read("QUASP.CFG") + "OUTBOUNDSTYLE BSO\r\n");
  Lengthen(node);
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  const std::string compiled = node.Read("QUASP.QSP");
  // The long paths are kept whole in the compiled copy, and a run that finds
  // it current compiles nothing.
  EXPECT_NE(compiled.find(LongDir(node, "msgbase")), std::string::npos);
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_EQ(node.Read("QUASP.QSP"), compiled);

  // A new INBOUND, as long: the next run compiles again and takes the
  // bundle from there.
  const std::string moved = LongDir(node, "arrive");
  fs::create_directories(moved);
  std::string cfg = node.Read("QUASP.CFG");
  cfg.replace(cfg.find(LongDir(node, "inbound")), kLength, moved);
  node.Write("QUASP.CFG", cfg);
  node.Touch("QUASP.CFG", 1766300000);
  ScratchNode source;
  SetUpSweptToss(source);
  for (const auto& e : fs::directory_iterator(source.Path("inbound"))) {
    fs::copy_file(e.path(), moved + "/" + e.path().filename().string());
  }
  const RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(node.Read("QUASP.QSP"), compiled);
  EXPECT_NE(node.Read("QUASP.QSP").find(moved), std::string::npos);
  EXPECT_TRUE(fs::is_empty(moved)) << "the bundle in the new INBOUND was not taken";
}

}  // namespace
}  // namespace quasp::test_support
