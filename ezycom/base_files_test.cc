/*
 * Tables directory and file name pairs against the base number they give, including names that
 * must give 0.
 */
#include "ezycom/base_files.h"

#include <gtest/gtest.h>

namespace quasp::ezycom {
namespace {

TEST(BaseNumberOfFile, DirectoryAndDigitsNameTheBase) {
  struct {
    int directory;
    const char* name;
    int base;
  } cases[] = {
      {1, "MSGH001.BBS", 1},     {1, "MSGT100.BBS", 100},  {2, "MSGH150.BBS", 150},
      {10, "MSGH000.BBS", 1000}, {10, "MSGT999.BBS", 999}, {10, "MSGH950.BBS", 950},
      {2, "MSGH050.BBS", 0},  // digits of a base that lives in AREA1
      {1, "MSGH000.BBS", 0},     {1, "MSGH1AB.BBS", 1},    {1, "MSGHXYZ.BBS", 0},
      {1, "MSG.BBS", 0},
  };
  for (const auto& c : cases) {
    // The directory and name are added to the message because all rows share this one check.
    EXPECT_EQ(BaseNumberOfFile(c.directory, c.name), c.base) << c.directory << " " << c.name;
  }
}

}  // namespace
}  // namespace quasp::ezycom
