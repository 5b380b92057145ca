/*
 * Feeds FatalFaults hand-made records against a text file of 100 bytes and compares the messages
 * FaultTexts makes of the returned bits. The first part walks the text pointers across their
 * limits while the names stay valid; the second keeps the pointers valid and breaks two length
 * bytes.
 */
#include "ezycom/header_check.h"

#include <gtest/gtest.h>

#include "frame/fixed_fields.h"

namespace quasp::ezycom {
using msgbase::FaultTexts;
namespace {

TEST(HeaderCheckTest, TextPointersAndFieldSizes) {
  using Faults = std::vector<std::string_view>;
  const std::string_view negative = ", text pointer negative or > 16Mb. [FATAL]";
  const std::string_view start = ", start of text > EOF. [FATAL]";
  const std::string_view end = ", end of text > EOF. [FATAL]";
  struct Case {
    const char* label;
    int32_t text_start, text_length;
    Faults expected;
  } cases[] = {
      {"whole", 0, 100, {}},
      {"ends at the end", 90, 10, {}},
      {"empty, written last", 100, 0, {}},
      {"empty, past the end", 101, 0, {start, end}},
      {"one past the end", 91, 10, {end}},
      {"starts at the end", 100, 1, {start, end}},
      {"negative start", -123456, 20, {negative}},
      {"huge length", 0, 1 << 30, {negative}},
      {"negative length", 0, -1, {negative}},
  };
  // All cases share the length 100: start 91 with 10 bytes ends at 101, so only the end fault is
  // due. A pointer out of range expects its one fault alone, since the end-of-file checks are then
  // skipped.
  for (const Case& c : cases) {
    MessageHeader h;
    h.TextStart = c.text_start;
    h.TextLength = c.text_length;
    h.WhoTo = frame::ToLengthField("All", 36);
    h.WhoFrom = frame::ToLengthField("Sysop", 36);
    h.Subject = frame::ToLengthField("Hi", 73);
    EXPECT_EQ(FaultTexts(FatalFaults(h, 100)), c.expected) << c.label;
  }
  MessageHeader h;
  h.TextStart = 0;
  h.TextLength = 1;
  // The length byte goes in by hand so that it can claim one more than the 35 characters allowed.
  h.WhoTo = std::string(1, '\x24') + std::string(35, 'x');  // 36 bytes claimed
  h.WhoFrom = frame::ToLengthField("Sysop", 36);
  // 0x49 claims 73 characters, one over the subject's limit of 72.
  h.Subject = std::string(1, '\x49') + std::string(72, 's');
  EXPECT_EQ(FaultTexts(FatalFaults(h, 100)), (Faults{", invalid WhoTo field size. [FATAL]",
                                                     ", invalid Subject field size. [FATAL]"}));
}

}  // namespace
}  // namespace quasp::ezycom
