/*
 * Checks IsBundleName against a table of names, printing the name of each case that fails.
 */
#include "toss/toss_run.h"

#include <gtest/gtest.h>

namespace quasp::toss {
namespace {

TEST(TossRun, BundleNamesByDayCodeAndDigit) {
  // "A.B.TU1" is no bundle because the two letters come after the first dot: "B.", not "TU".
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

}  // namespace
}  // namespace quasp::toss
