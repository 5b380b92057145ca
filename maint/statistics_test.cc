/*
 * Checks the day count behind the dead mark and the statistics report down to its exact columns.
 * The first two report tests fill a table of records through the fixture and pass it straight to
 * StatisticsLines with a fixed today. The last goes through WriteStatistics instead, so it loads
 * the node's run state and reads back the file and the log.
 */
#include "maint/statistics.h"

#include <gtest/gtest.h>

#include "tests/support/maint_unit_test.h"

namespace quasp::maint {
namespace {

// The cases sit on the edges: the last day of 1995 is 3 * 365 = 1095 and the next day 1096. 21
// December 2026 is 33 years of 365 days, 8 leap days and 355 days: 12408. An all-zero date must
// give 0.
TEST(DayNumber, CountsFromTheFirstOf1993) {
  struct {
    Date date;
    int number;
  } cases[] = {
      {{1, 1, 1993}, 1},       {{31, 12, 1993}, 365}, {{1, 3, 1996}, 3 * 365 + 31 + 29 + 1},
      {{31, 12, 1995}, 1095},  {{1, 1, 1996}, 1096},  {{0, 0, 0}, 0},
      {{21, 12, 2026}, 12408},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumber(c.date), c.number)
        << c.date.day << "." << c.date.month << "." << c.date.year;
  }
}

class StatisticsTest : public MaintTest {
 protected:
  // The braces fill the record by position, so the order here must follow its fields. The casts
  // are needed because braces refuse a narrowing int. The base is not checked against the table's
  // size.
  void Record(int base, Date toss, int32_t tossed, int32_t scanned, int32_t dupes) {
    stats_[static_cast<size_t>(base)] = {static_cast<int16_t>(toss.day),
                                         static_cast<int16_t>(toss.month),
                                         static_cast<int16_t>(toss.year),
                                         tossed,
                                         scanned,
                                         dupes};
  }
  // Full size from the start, so that Record can write to a base's slot directly.
  std::vector<msgbase::StatsRecord> stats_ =
      std::vector<msgbase::StatsRecord>(msgbase::kBaseTableSize);
  msgbase::StatsStartDate start_{3, 1, 2025};
};

TEST_F(StatisticsTest, ReportListsEchoAreasWithTheirCountsAndDeadMarks) {
  using config::AddTestArea;
  AddTestArea(node_.areas, "FIDO.TEST", 1);
  AddTestArea(node_.areas, "THIRTY.DAYS", 2);
  // The pair around the limit: 21 November is 30 days before the report's date and stays unmarked,
  // 20 November is 31 and is marked dead.
  AddTestArea(node_.areas, "THIRTYONE.DAYS", 3);
  AddTestArea(node_.areas, "EXPORT.ONLY", 4);
  // Longer than the tag column: the row shows its first 39 characters and no dots.
  AddTestArea(node_.areas, "A.VERY.LONG.ECHO.TAG.THAT.GOES.PAST.THE.COLUMN", 5);
  AddTestArea(node_.areas, "DUPES.ONLY", 6);
  AddTestArea(node_.areas, "PERSONAL", 7);
  AddTestArea(node_.areas, "DUPES", 8);
  AddTestArea(node_.areas, "LOCAL_CHAT", 9);
  AddTestArea(node_.areas, "NETMAIL_2_280_5555", 10);
  AddTestArea(node_.areas, "SHARED.FIRST", 11);
  // Shares base 11 with the area before it, so it must not get a row of its own.
  AddTestArea(node_.areas, "SHARED.SECOND", 11);
  AddTestArea(node_.areas, "NEW.YEAR", 12);
  Record(1, {21, 12, 2026}, 1234, 56, 7);
  Record(2, {21, 11, 2026}, 10, 0, 0);
  Record(3, {20, 11, 2026}, 10, 0, 0);
  // Never tossed, yet listed for its 3 exports; the zero date prints as zeros and question marks
  // and counts as dead.
  Record(4, {0, 0, 0}, 0, 3, 0);
  Record(5, {1, 12, 2026}, 1, 2, 3);
  // Dupes alone give no row, and these 9 must not reach the dupe total of 11.
  Record(6, {1, 12, 2026}, 0, 0, 9);
  // These bases have counts and a fresh date, so only their tags can keep them out.
  for (int b = 7; b <= 10; ++b) Record(b, {21, 12, 2026}, 5, 5, 5);
  Record(11, {1, 12, 2026}, 2, 0, 0);
  Record(12, {31, 12, 2025}, 4, 0, 1);

  const std::vector<std::string> lines =
      StatisticsLines(start_, stats_, node_.areas, {21, 12, 2026});

  // The literal with the question marks is split because two of them followed by a hyphen form a
  // trigraph, which some compilers would turn into a tilde.
  const std::vector<std::string> expected = {
      "   Quasp-Mirl echomail area statistics, from 03-Jan-25 to 21-Dec-2026.",
      "",
      "AreaTag                                  Last Toss    Toss   Scan   Dupe",
      "---------------------------------------  ---------  ------  -----  -----",
      "FIDO.TEST..............................  21-Dec-26    1234     56      7",
      "THIRTY.DAYS............................  21-Nov-26      10      0      0",
      "THIRTYONE.DAYS.........................  20-Nov-26      10      0      0 *Dead*",
      "EXPORT.ONLY............................  00-??"
      "?-00       0      3      0 *Dead*",
      "A.VERY.LONG.ECHO.TAG.THAT.GOES.PAST.THE  01-Dec-26       1      2      3",
      "SHARED.FIRST...........................  01-Dec-26       2      0      0",
      "NEW.YEAR...............................  31-Dec-25       4      0      1 *Dead*",
      "---------------------------------------  ---------  ------  -----  -----",
      "7 echomail area(s)                                    1261     61     11",
  };
  EXPECT_EQ(lines, expected);
  // Rows 4 to 10 are the seven areas. 51 columns and three counts of 7 make 72, and the dead mark
  // adds 7.
  for (size_t i = 4; i < 11; ++i) {
    EXPECT_EQ(lines[i].size(), lines[i].ends_with(" *Dead*") ? 79u : 72u) << lines[i];
  }
}

// No count is cut to its column: a wider one pushes the line wider, kept
// apart from the count before it by a blank.
TEST_F(StatisticsTest, WideCountsShowTheirWholeValue) {
  // Six digits still leave a blank inside the column. Seven fill it, so a separating blank appears
  // between counts, but not before the first, which already follows the blank after the date.
  struct {
    int32_t toss, scan, dupe;
    const char* counts;  // the line from column 52 on
  } cases[] = {
      {999999, 999999, 99999, " 999999 999999  99999"},
      {1234567, 2, 3, "1234567      2      3"},
      {12345678, 5, 0, "12345678      5      0"},
      {7, 1234567, 7654321, "      7 1234567 7654321"},
      {2000000000, 2000000000, 2147483647, "2000000000 2000000000 2147483647"},
  };
  int base = 0;
  for (const auto& c : cases) {
    ++base;
    config::AddTestArea(node_.areas, "WIDE." + std::to_string(base), base);
    Record(base, {21, 12, 2026}, c.toss, c.scan, c.dupe);
  }
  const std::vector<std::string> lines =
      StatisticsLines(start_, stats_, node_.areas, {21, 12, 2026});
  // Four heading lines, one row per case, then the rule and the totals.
  ASSERT_EQ(lines.size(), 4u + std::size(cases) + 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[4 + i];
    EXPECT_EQ(line.substr(0, 51),
              "WIDE." + std::to_string(i + 1) + std::string(39 - 6, '.') + "  21-Dec-26 ")
        << line;
    EXPECT_EQ(line.substr(51), cases[i].counts) << line;
  }
  // The dupe total passes what 32 bits hold.
  EXPECT_EQ(lines.back(), "5 echomail area(s)" + std::string(41 - 18 + 10, ' ') +
                              "2014580251 2002234573 2155237970");
}

// SILENT has an area but no counts, so it gets no row. The report's end date comes from the system
// clock here, which must therefore stand at 21 December 2026.
TEST_F(StatisticsTest, EmptyReportHoldsTheFrameAndZeroTotals) {
  config::AddTestArea(node_.areas, "SILENT", 1);
  node_.run.stats_start = start_;
  node_.run.stats.assign(msgbase::kBaseTableSize, msgbase::StatsRecord{});
  WriteStatistics(node_);
  EXPECT_EQ(dir_.Read("STAT.TXT"),
            "   Quasp-Mirl echomail area statistics, from 03-Jan-25 to 21-Dec-2026.\r\n"
            "\r\n"
            "AreaTag                                  Last Toss    Toss   Scan   Dupe\r\n"
            "---------------------------------------  ---------  ------  -----  -----\r\n"
            "---------------------------------------  ---------  ------  -----  -----\r\n"
            "0 echomail area(s)                                       0      0      0\r\n");
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Generating area statistics."});
}

}  // namespace
}  // namespace quasp::maint
