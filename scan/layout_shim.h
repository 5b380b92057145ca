// Temporary: names of the layered layout over today's headers.
#pragma once
#include "toss/packet.h"
#include "toss/stored_message.h"
#include "toss/swap.h"
#include "scan/run_state.h"
namespace quasp::fido { using namespace quasp::toss; }
namespace quasp::external { using namespace quasp::toss; }
#include "toss/dupe_database.h"
#include <optional>
#include "frame/helpers.h"
namespace quasp::external {
inline std::optional<std::string> SubstituteMark(std::string_view command, std::string_view insert) {
  // The position found in the upper-cased copy cuts the original, so both must have equal length.
  // Only the first mark is replaced: "a %s %s" with "x" gives "a x %s".
  const size_t mark = frame::UpperCase(command).find("%S");
  if (mark == std::string::npos) return std::nullopt;
  return std::string(command.substr(0, mark)) + std::string(insert) +
         std::string(command.substr(mark + 2));
}
}
