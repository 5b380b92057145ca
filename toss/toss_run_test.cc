#include "toss/toss_run.h"

#include <gtest/gtest.h>

namespace quasp::toss {
namespace {

TEST(TossRun, BundleNamesByDayCodeAndDigit) {
  struct {
    const char* name;
    bool bundle;
  } cases[] = {
      {"0A1F3C7E.TU0", true},  {"0A1F3C7E.WE5", true}, {"0a1f3c7e.su9", true},
      {"0A1F3C7E.MO", false},  {"X.MON", false},       {"README.TXT", false},
      {"NODOT", false},        {"0A1F3C7E.XX1", false}, {"A.B.TU1", false},
      {"0A1F3C7E.FRI7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
}

TEST(TossRun, UnpackCommandPutsQuotedPathsAroundTheSysopsText) {
  const std::string bundle = "/NOWHERE/IN/0A1F3C7E.TU0";
  const std::string temp = "/NOWHERE/TEMP\\";
  EXPECT_EQ(UnpackCommand("EXTRACT -o %S", bundle, temp),
            "EXTRACT -o '/NOWHERE/IN/0A1F3C7E.TU0' '/NOWHERE/TEMP/'");
  // "%S" is found in any case; the text after it stays before TEMP.
  EXPECT_EQ(UnpackCommand("unzip -o -j %s -d", bundle, temp),
            "unzip -o -j '/NOWHERE/IN/0A1F3C7E.TU0' -d '/NOWHERE/TEMP/'");
  // Without "%S" the bundle goes after the setting, before TEMP.
  EXPECT_EQ(UnpackCommand("arc xw", bundle, temp),
            "arc xw '/NOWHERE/IN/0A1F3C7E.TU0' '/NOWHERE/TEMP/'");
  EXPECT_EQ(UnpackCommand("x %S", "/NOWHERE/IN/A'B$(X).TU0", temp),
            "x '/NOWHERE/IN/A'\\''B$(X).TU0' '/NOWHERE/TEMP/'");
}

}  // namespace
}  // namespace quasp::toss
