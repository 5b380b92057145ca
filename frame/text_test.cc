#include "frame/text.h"

#include <gtest/gtest.h>

#include <string>

namespace quasp::frame {
namespace {

TEST(HelpersText, CaseAndTrimTouchOnlyAsciiAndBlanks) {
  EXPECT_EQ(UpperCase("c:\\mail\x84z"), "C:\\MAIL\x84Z");
  // Every byte value at every place of a text of two rounds and a tail:
  // only 'a'..'z' change, whatever stands beside them.
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, static_cast<char>(at % 2 ? 0xFF : 'z'));
      text[at] = static_cast<char>(b);
      const std::string got = UpperCase(text);
      const char want = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
      ASSERT_EQ(got[at], want) << b << " at " << at;
      ASSERT_EQ(got.substr(0, at) + got.substr(at + 1),
                std::string(18, static_cast<char>(at % 2 ? 0xFF : 'Z')))
          << b << " at " << at;
    }
  }
  EXPECT_EQ(RightTrim("  a b  "), "  a b");
  EXPECT_EQ(Trim("  a b \t "), "a b \t");
  EXPECT_EQ(Trim("   "), "");
}

}  // namespace
}  // namespace quasp::frame
