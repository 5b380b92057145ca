#include "fido/string_hash.h"

#include <gtest/gtest.h>

namespace quasp::fido {
namespace {

TEST(StringHash16, FixedValues) {
  EXPECT_EQ(StringHash16(""), 0);
  EXPECT_EQ(StringHash16("abc"), 0xC765);
  // Bytes above 0x7F index the upper half of the table, not a negative slot.
  EXPECT_EQ(StringHash16("\xFF"), 0xF9BE);
}

}  // namespace
}  // namespace quasp::fido
