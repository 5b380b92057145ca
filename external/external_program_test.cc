#include "external/external_program.h"

#include <gtest/gtest.h>

namespace quasp::external {
namespace {

TEST(ExternalProgram, UnpackCommandPutsQuotedPathsAroundTheSysopsText) {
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

TEST(ExternalProgram, SubstituteMarkTakesTheFirstMarkOnly) {
  EXPECT_EQ(SubstituteMark("zip -j %S %s", "B"), "zip -j B %s");
  EXPECT_EQ(SubstituteMark("zip -j", "B"), std::nullopt);
}

}  // namespace
}  // namespace quasp::external
