// Date texts of the log and the reports, and the DOS packed date and time.
#include "frame/dates.h"

#include "frame/numbers.h"
#include "platform/system.h"

namespace quasp::frame {

std::string MonthName(int month) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

std::string DayName() {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const int day = platform::Now().weekday;
  return day >= 0 && day < 7 ? kDays[day] : "???";
}

std::string DateText() {
  // One clock reading serves all three parts, so a call made around midnight cannot mix two dates.
  const platform::LocalTime now = platform::Now();
  return TwoDigits(now.day) + "-" + MonthName(now.month) + "-" + LongText(now.year);
}

uint32_t DosPackedNow() {
  const platform::LocalTime now = platform::Now();
  // An earlier year counts as 1980, because a negative difference would wrap when cast to
  // unsigned.
  const uint32_t year = now.year >= 1980 ? static_cast<uint32_t>(now.year - 1980) : 0;
  // Seconds are halved to fit five bits. For 1999-03-07 14:05:09 the low half is 14<<11 | 5<<5 | 4
  // = 28836 and the high half 19<<9 | 3<<5 | 7 = 9831.
  return static_cast<uint32_t>(now.second / 2) | ShiftLeft32(now.minute, 5) |
         ShiftLeft32(now.hour, 11) | ShiftLeft32(now.day, 16) | ShiftLeft32(now.month, 21) |
         ShiftLeft32(year, 25);
}

}  // namespace quasp::frame
