#include "frame/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace quasp::frame {
namespace {

// Pins the clock for the tests of today's date texts.
class FixedClock {
 public:
  explicit FixedClock(const char* now) { setenv("QUASP_NOW", now, 1); }
  ~FixedClock() { unsetenv("QUASP_NOW"); }
};

TEST(Dates, NamesAndTodaysTexts) {
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
  FixedClock clock("1999-03-07 14:05:09");  // a Sunday
  EXPECT_EQ(DateText(), "07-Mar-1999");
  EXPECT_EQ(DayName(), "Sun");
  const uint32_t packed = DosPackedNow();
  EXPECT_EQ(packed >> 16, (19u << 9) | (3u << 5) | 7u);
  EXPECT_EQ((packed >> 11) & 31, 14u);
  EXPECT_EQ((packed >> 5) & 63, 5u);
}

}  // namespace
}  // namespace quasp::frame
