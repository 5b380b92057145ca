/*
 * Turns a header's fault bits into log texts by testing them against one table.
 */
#include "msgbase/header_check.h"

#include <string>

namespace quasp::msgbase {
namespace {

// Row order is output order; the texts are literals, so the returned views stay valid.
constexpr struct {
  FatalFault fault;
  std::string_view text;
} kFaultTexts[] = {
    {kTextPointerOutOfRange, ", text pointer negative or > 16Mb. [FATAL]"},
    {kTextStartPastEnd, ", start of text > EOF. [FATAL]"},
    {kTextEndPastEnd, ", end of text > EOF. [FATAL]"},
    {kWhoToTooLong, ", invalid WhoTo field size. [FATAL]"},
    {kWhoFromTooLong, ", invalid WhoFrom field size. [FATAL]"},
    {kSubjectTooLong, ", invalid Subject field size. [FATAL]"},
};

}  // namespace

std::vector<std::string_view> FaultTexts(unsigned faults) {
  std::vector<std::string_view> texts;
  for (const auto& f : kFaultTexts) {
    // A bit without a row adds nothing.
    if (faults & f.fault) texts.push_back(f.text);
  }
  return texts;
}

}  // namespace quasp::msgbase
