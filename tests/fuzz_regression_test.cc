// Every seed of the fuzz corpora (fuzz/corpus/<target>/) and every input a
// fuzz target once found a fault with (fuzz/regressions/<target>/) is run
// through the real program here, in the node its target lays out for it
// (fuzz/fuzz_layout.h), with the commands the target runs: each run must end
// with one of the program's own exit statuses (0, 1, 2), never by a signal
// or a sanitizer's abort. A seed must also get as far as the code its target
// is for; fuzzing from seeds that stop at start-up measures nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_layout.h"
#include "tests/support/scratch_node.h"

namespace quasp::fuzz {

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

}  // namespace quasp::fuzz

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<fs::path> Inputs(const char* kind, const std::string& target) {
  std::vector<fs::path> inputs;
  const fs::path dir = fs::path(QUASP_SOURCE_DIR) / "fuzz" / kind / target;
  if (!fs::is_directory(dir)) return inputs;
  for (const auto& entry : fs::directory_iterator(dir)) inputs.push_back(entry.path());
  return inputs;
}

// Runs `input` as the target does; the run's log.
std::string Replay(const fuzz::Target& target, const fs::path& input) {
  ScratchNode node;
  EXPECT_TRUE(fuzz::NodeDirectoryFits(node.dir()))
      << node.dir() << " is too long for QUASP.CFG's paths; set TMPDIR to a shorter directory";
  for (const char* dir : fuzz::kNodeDirectories) node.MakeDir(dir);
  for (const fuzz::NodeFile& file : target.files(ReadFile(input), node.dir())) {
    node.Write(file.path, file.bytes);
  }
  RunResult r = node.Run(target.commands);
  EXPECT_GE(r.status, 0) << r.output << r.errors;
  EXPECT_LE(r.status, 2) << r.output << r.errors;
  return node.Read("QUASP.LOG");
}

class FuzzInputs : public testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzInputs, SeedsReachTheTargetsCodeAndEndWithAStatusOfTheProgram) {
  const fuzz::Target& target = GetParam();
  const std::vector<fs::path> seeds = Inputs("corpus", target.name);
  EXPECT_FALSE(seeds.empty()) << "no seeds in fuzz/corpus/" << target.name;
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.string());
    const std::string log = Replay(target, seed);
    EXPECT_NE(log.find(target.markers.front()), std::string::npos)
        << "the seed never got to \"" << target.markers.front() << "\":\n"
        << log;
  }
}

TEST_P(FuzzInputs, KeptFindingsEndWithAStatusOfTheProgram) {
  const fuzz::Target& target = GetParam();
  for (const fs::path& input : Inputs("regressions", target.name)) {
    SCOPED_TRACE(input.string());
    Replay(target, input);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(fuzz::Targets()),
                         [](const testing::TestParamInfo<fuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quasp::test_support
