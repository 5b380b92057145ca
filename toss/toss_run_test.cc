/*
 * Runs IsBundleName over a table of names, each with the verdict expected; no toss is run and no
 * file is touched.
 */
#include "toss/toss_run.h"

#include <gtest/gtest.h>

namespace quasp::toss {
namespace {

TEST(TossRun, BundleNamesByDayCodeAndDigit) {
  // A.B.TU1 is refused because the extension is taken from the first dot, giving B.TU1; FRI7
  // passes because a final digit needs no fixed extension or stem length.
  struct {
    const char* name;
    bool bundle;
  } cases[] = {
      {"0A1F3C7E.TU0", true},
      {"0A1F3C7E.WE5", true},
      {"0a1f3c7e.su9", true},
      {"0A1F3C7E.MO", false},
      {"X.MON", false},
      {"README.TXT", false},
      {"NODOT", false},
      {"0A1F3C7E.XX1", false},
      {"A.B.TU1", false},
      {"0A1F3C7E.FRI7", true},
      // A letter once the digits are used up, in an ARCmail name only.
      {"0a1f3c7e.fra", true},
      {"0A1F3C7E.MOz", true},
      {"0A1F3C7E.SUZ", true},
      {"README.SUN", false},
      {"0A1F3C7G.MOA", false},
      {"0A1F3C7.MOA", false},
      {"0A1F3C7E.MOAB", false},
      {"0A1F3C7E.MO!", false},
      {"0A1F3C7E.XXA", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
}

}  // namespace
}  // namespace quasp::toss
