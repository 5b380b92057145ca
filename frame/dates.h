// Date texts of the log and the reports, and the DOS packed date and time.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::frame {

std::string MonthName(int month);  // "???" outside 1..12
std::string DayName();             // today: "Sun".."Sat"
std::string DateText();            // today: 07-Mar-1999
// Now as a 32-bit DOS packed date and time.
uint32_t DosPackedNow();

}  // namespace quasp::frame
