// The faults of a message header that make its message unreadable: a text
// pointer outside the base's texts, a name or subject longer than its field
// (found by the base's format as it reads a header: Message::faults).
// FIX drops such a message; SCAN must never send one, since its text would
// be taken from inside other messages. The checks are bits, cheap enough
// for every message a scan passes; each fault's text is what FIX logs after
// "Msg in <area>" (", text pointer negative or > 16Mb. [FATAL]").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quasp::msgbase {

enum FatalFault : unsigned {
  kTextPointerOutOfRange = 1u << 0,
  kTextStartPastEnd = 1u << 1,
  kTextEndPastEnd = 1u << 2,
  kWhoToTooLong = 1u << 3,
  kWhoFromTooLong = 1u << 4,
  kSubjectTooLong = 1u << 5,
};
inline constexpr unsigned kTextPointerFaults =
    kTextPointerOutOfRange | kTextStartPastEnd | kTextEndPastEnd;
inline constexpr unsigned kFieldSizeFaults = kWhoToTooLong | kWhoFromTooLong | kSubjectTooLong;

// The texts of the faults of `faults`, in the order FIX checks them.
std::vector<std::string_view> FaultTexts(unsigned faults);

}  // namespace quasp::msgbase
