/*
 * Pins what the number routines give at their edges: ties, saturation, malformed text, shift
 * counts and cut digits. Where a test walks a local table, each failure prints its input and the
 * loop goes on, so one run shows every bad row. The tests share no state and can run in any order.
 */
#include "frame/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quasp::frame {
namespace {

// Flooring makes -2.5 into -3 with a fraction of 0.5; -3 is odd, so one is added and -2 results.
// "2d1x" reads as 2e1 and stops at the x.
TEST(NumbersTextValue, ReadsTheLeadingNumberAndRoundsHalfToEven) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"2.5", 2},       {"3.5", 4},         {"-2.5", -2},    {"1.5", 2},   {"0.5", 0},
      {"2.51", 3},      {" 12abc", 12},     {"  -7", -7},    {"+3", 3},    {"", 0},
      {"abc", 0},       {"-", 0},           {".", 0},        {".75", 1},   {"1e2", 100},
      {"1E", 1},        {"2d1x", 20},       {"280/5", 280},  {"5.3.1", 5}, {"12 34", 12},
      {"99999", 32767}, {"-99999", -32768}, {"1e30", 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(TextValue(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(NumbersTextValue, LongValueKeeps32Bits) {
  EXPECT_EQ(LongTextValue("99999"), 99999);
  EXPECT_EQ(LongTextValue("-2.5"), -2);
  EXPECT_EQ(LongTextValue("3000000000"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, even with a minus sign
  // before it.
  EXPECT_EQ(LongTextValue("-3000000000"), -2147483647 - 1);
}

TEST(NumbersText, IntTextTwoDigitsAndYesNo) {
  EXPECT_EQ(IntText(-7), "-7");
  EXPECT_EQ(IntText(0), "0");
  EXPECT_EQ(IntText(-32768), "-32768");
  EXPECT_EQ(LongText(2147483647), "2147483647");
  struct Two {
    int32_t value;
    const char* text;
  } twos[] = {{7, "07"}, {0, "00"}, {123, "23"}, {2026, "26"}, {-5, "-5"}};
  // For -5 the last two characters of "00-5" are "-5": the sign takes the place of a zero.
  for (const Two& t : twos) EXPECT_EQ(TwoDigits(t.value), t.text) << t.value;
  struct Yes {
    const char* text;
    bool yes;
  } yeses[] = {{"yes", true}, {"YES", true}, {"yEs", true},  {"Y", false},
               {"NO", false}, {"", false},   {"YES ", false}};
  for (const Yes& y : yeses) EXPECT_EQ(YesNo(y.text), y.yes) << "\"" << y.text << "\"";
}

TEST(NumbersShift, ShiftsAreLogical) {
  EXPECT_EQ(ShiftRight32(0x80000000u, 31), 1u);
  EXPECT_EQ(ShiftRight32(0xFFFF0000u, 16), 0xFFFFu);
  EXPECT_EQ(ShiftLeft32(0x0001FFFFu, 16), 0xFFFF0000u);
  EXPECT_EQ(ShiftLeft32(5, 0), 5u);
  // C++ leaves a 32-bit shift by 32 undefined, so the routine must answer 0 itself.
  EXPECT_EQ(ShiftLeft32(5, 32), 0u);
}

TEST(NumbersHex, LowestDigitsWithLeadingZeros) {
  EXPECT_EQ(HexText(0x2A, 4), "002A");
  EXPECT_EQ(HexText(0xBEEF, 4), "BEEF");
  EXPECT_EQ(HexText(0x12345, 4), "2345");  // only the lowest digits
  EXPECT_EQ(HexText(0xDEADBEEF, 8, HexCase::kLower), "deadbeef");
  EXPECT_EQ(HexText(0, 2), "00");
}

TEST(NumbersCells, ShareOfTheBarRoundedHalfToEven) {
  struct Case {
    int64_t done, total;
    int cells;
  } cases[] = {
      {0, 100, 0},    {50, 100, 25},
      {1, 100, 0},                     // 0.5 rounds to 0
      {3, 100, 2},                     // 1.5 rounds to 2
      {100, 100, 50}, {150, 100, 50},  // never past the bar
      {5, 0, 0},      {int64_t{1} << 40, int64_t{1} << 41, 25},
  };
  // The bar is 50 wide in every row, so 1 of 100 fills half a cell, a tie.
  for (const Case& c : cases) {
    EXPECT_EQ(Cells(c.done, c.total, 50), c.cells) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace quasp::frame
