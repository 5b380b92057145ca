#include "fido/string_hash.h"

#include <gtest/gtest.h>

namespace quasp::fido {
namespace {

TEST(StringHash16, FixedValues) {
  EXPECT_EQ(StringHash16(""), 0);
  EXPECT_EQ(StringHash16("abc"), 0xC765);
  // Bytes above 0x7F index the upper half of the table, not a negative slot.
  EXPECT_EQ(StringHash16("\xFF"), 0xF9BE);
  // Either side of eight bytes, and a key-like text of several rounds.
  EXPECT_EQ(StringHash16("ABCDEFG"), 0x1F2E);
  EXPECT_EQ(StringHash16("ABCDEFGH"), 0xB85E);
  EXPECT_EQ(StringHash16("ABCDEFGHI"), 0x7865);
  EXPECT_EQ(StringHash16("All\x01Sysop\xE9 17 Dec 26  12:00:00ECHO.ONE"), 0x0C92);
}

TEST(StringHash16, PiecesHashAsTheWhole) {
  const std::string_view text = "All\x01Sysop\xE9 17 Dec 26  12:00:00ECHO.ONE";
  for (size_t cut : {size_t{0}, size_t{3}, size_t{8}, size_t{13}, text.size()}) {
    EXPECT_EQ(StringHash16(text.substr(cut), StringHash16(text.substr(0, cut))), StringHash16(text))
        << cut;
  }
}

}  // namespace
}  // namespace quasp::fido
