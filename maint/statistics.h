// The STATS command: STAT.TXT, a report of the echomail statistics kept per
// base, one line per echo area that tossed or exported mail, then totals.
#pragma once

#include <string>
#include <vector>

#include "config/area_table.h"
#include "msgbase/run_state.h"

namespace quasp::node {
class Node;
}

namespace quasp::maint {

struct Date {
  int day = 0, month = 0, year = 0;
};

// Days from 1 January 1993 (day 1) to `date`; every fourth year a leap year.
// A date before 1993 counts only its months and days.
int DayNumber(const Date& date);

// The report's lines (without line ends) for the statistics `stats` (indexed
// by base number) started on `start`, over the areas of `table`, on `today`.
std::vector<std::string> StatisticsLines(const msgbase::StatsStartDate& start,
                                         const std::vector<msgbase::StatsRecord>& stats,
                                         const config::AreaTable& table, const Date& today);

// Writes STAT.TXT (replaced whole) from the statistics in memory.
int WriteStatistics(node::Node& node);

}  // namespace quasp::maint
