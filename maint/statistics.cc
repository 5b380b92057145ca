/*
 * Turns the per-base toss, scan and dupe counters into a fixed-width text report. WriteStatistics
 * takes the counters and their start date from the node's run state, has StatisticsLines build the
 * lines against today's date, and writes them out joined with CR LF. StatisticsLines itself
 * touches neither clock nor disk, so its result depends on its arguments alone. Its rows follow
 * base numbers, not the order of the area table.
 */
#include "maint/statistics.h"

#include <algorithm>
#include <string_view>

#include "frame/console.h"
#include "frame/dates.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "node/node.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::maint {

namespace {

constexpr int kFirstYear = 1993;
constexpr int kDeadAfterDays = 30;
constexpr size_t kTagColumns = 39;
constexpr const char* kRule =
    "---------------------------------------  ---------  ------  -----  -----";

// Agrees with the calendar for 1993 to 2099, as 2000 was a leap year too.
bool IsLeap(int year) { return year % 4 == 0; }

// A count right-aligned in its 7 columns. A wider value is not cut: it
// pushes the rest of the line to the right, and a blank keeps it apart from
// a count before it that it would otherwise run into.
void AppendCount(std::string& line, int64_t value) {
  // 56 gets five blanks before it; 1234567 fills the columns and gets one blank only when the line
  // doesn't already end in one.
  constexpr size_t kCountColumns = 7;
  const std::string text = std::to_string(value);
  if (text.size() < kCountColumns) {
    line.append(kCountColumns - text.size(), ' ');
  } else if (!line.empty() && line.back() != ' ') {
    line += ' ';
  }
  line += text;
}

std::string ShortDate(int day, int month, int year) {
  return frame::TwoDigits(day) + "-" + frame::MonthName(month) + "-" + frame::TwoDigits(year);
}

// The two prefixes cover whole families of areas, while PERSONAL and DUPES must match exactly:
// DUPES.ONLY is still an echo area.
bool Excluded(std::string_view tag) {
  return tag.empty() || tag[0] == '\0' || tag.starts_with("LOCAL_") ||
         tag.starts_with("NETMAIL_") || tag == "PERSONAL" || tag == "DUPES";
}

// The first area of the table on `base`, 0 when none.
int FirstAreaOn(const config::AreaTable& table, int base) {
  // Areas are numbered from 1, which leaves 0 free to mean none. Areas sharing a base share its
  // counters, so only the first gives its name to the row.
  for (int i = 1; i <= table.count(); ++i) {
    if (table.area(i).BaseNumber == base) return i;
  }
  return 0;
}

}  // namespace

int DayNumber(const Date& date) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = 0;
  for (int y = kFirstYear; y < date.year; ++y) days += IsLeap(y) ? 366 : 365;
  // Adds the full months before the date's own; the limit of 12 keeps a bad month inside the
  // table. 1 March 1996 gives 1095 + 31 + 29 + 1 = 1156.
  for (int m = 1; m < date.month && m <= 12; ++m) {
    days += kMonthDays[m - 1] + (m == 2 && IsLeap(date.year) ? 1 : 0);
  }
  return days + date.day;
}

std::vector<std::string> StatisticsLines(const msgbase::StatsStartDate& start,
                                         const std::vector<msgbase::StatsRecord>& stats,
                                         const config::AreaTable& table, const Date& today) {
  std::vector<std::string> lines;
  lines.push_back("   Quasp-Mirl echomail area statistics, from " +
                  ShortDate(start.day, start.month, start.year) + " to " +
                  frame::TwoDigits(today.day) + "-" + frame::MonthName(today.month) + "-" +
                  std::to_string(today.year) + ".");
  lines.push_back("");
  lines.push_back("AreaTag                                  Last Toss    Toss   Scan   Dupe");
  lines.push_back(kRule);

  const int today_number = DayNumber(today);
  int listed = 0;
  // 64-bit: the 32-bit counts of up to a thousand bases add up past 32 bits.
  int64_t tossed = 0, scanned = 0, dupes = 0;
  // The size is cast before the subtraction, so an empty vector gives -1 and no pass of the loop,
  // where an unsigned size would wrap.
  const int highest = std::min<int>(table.highest_base(), static_cast<int>(stats.size()) - 1);
  for (int b = 1; b <= highest; ++b) {
    const msgbase::StatsRecord& r = stats[b];
    // A base with dupes alone is skipped here, before the sums, so its dupes are missing from the
    // totals as well.
    if (r.toss_count == 0 && r.scan_count == 0) continue;
    const int area = FirstAreaOn(table, b);
    if (area == 0) continue;
    const std::string& tag = table.area(area).AreaTag;
    if (Excluded(tag)) continue;
    ++listed;
    std::string line = tag.substr(0, kTagColumns);
    // The cut to 39 characters above keeps this subtraction from going below zero.
    line.append(kTagColumns - line.size(), '.');
    line += "  " + ShortDate(r.toss_day, r.toss_month, r.toss_year) + " ";
    AppendCount(line, r.toss_count);
    AppendCount(line, r.scan_count);
    AppendCount(line, r.dupe_count);
    // Exactly 30 days is not yet dead, 31 is. A base that only exported has a zero date, day
    // number 0, and so is marked.
    if (today_number - DayNumber({r.toss_day, r.toss_month, r.toss_year}) > kDeadAfterDays) {
      line += " *Dead*";
    }
    lines.push_back(line);
    tossed += r.toss_count;
    scanned += r.scan_count;
    dupes += r.dupe_count;
  }
  lines.push_back(kRule);
  // 41 and 10 columns make the 51 that tag, blanks and date take in a row, so the totals stand
  // under their counts.
  std::string totals =
      frame::PadBlanks(std::to_string(listed) + " echomail area(s)", 41) + std::string(10, ' ');
  AppendCount(totals, tossed);
  AppendCount(totals, scanned);
  AppendCount(totals, dupes);
  lines.push_back(totals);
  return lines;
}

int WriteStatistics(node::Node& node) {
  frame::StepScope step(6601);
  frame::ShowLine("", 15);
  frame::LogAndShow("Generating area statistics.");
  const platform::LocalTime now = platform::Now();
  std::string text;
  for (const std::string& line : StatisticsLines(node.run.stats_start, node.run.stats, node.areas,
                                                 {now.day, now.month, now.year})) {
    text += line + "\r\n";
  }
  step.Next(6602);
  platform::ReplaceWholeFile("STAT.TXT", text);
  return node.CompletedStatus();
}

}  // namespace quasp::maint
