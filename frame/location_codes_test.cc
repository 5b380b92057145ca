// Every step of the program stores its own location code, so the error
// handler's "source code line" names exactly one step. A code used twice
// would send a sysop to the wrong place.
#include "frame/location_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace quasp::frame {
namespace {

namespace fs = std::filesystem;

TEST(LocationCodes, EveryCodeNamesOneStep) {
  // Step(1234), StepScope step(1234) and step.Next(1234) all set a code.
  const std::regex code(R"((?:Step|StepScope \w+|\.Next)\((\d{4})\))");
  std::map<std::string, std::string> first_use;
  int codes = 0;
  for (const char* dir : {"platform", "frame", "fido", "config", "msgbase", "dupes", "external",
                          "bso", "node", "maint", "toss", "scan", "app"}) {
    // A folder with no code yet is not in a fresh clone at all.
    if (!fs::is_directory(fs::path(QUASP_SOURCE_DIR) / dir)) continue;
    for (const auto& entry : fs::directory_iterator(fs::path(QUASP_SOURCE_DIR) / dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cc" || name.find("_test.cc") != std::string::npos) {
        continue;
      }
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator m(source.begin(), source.end(), code), end; m != end; ++m) {
        const std::string number = (*m)[1];
        auto [it, inserted] = first_use.emplace(number, std::string(dir) + "/" + name);
        EXPECT_TRUE(inserted) << "code " << number << " in " << dir << "/" << name
                              << " is already used in " << it->second;
        ++codes;
      }
    }
  }
  EXPECT_GT(codes, 0);
}

TEST(StepScope, GivesTheCallersCodeBack) {
  platform::Step(5203);
  {
    StepScope step(1401);
    EXPECT_EQ(platform::CurrentStep(), 1401);
    step.Next(1402);
    EXPECT_EQ(platform::CurrentStep(), 1402);
  }
  EXPECT_EQ(platform::CurrentStep(), 5203);
}

}  // namespace
}  // namespace quasp::frame
