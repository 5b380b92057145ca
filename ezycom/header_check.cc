#include "ezycom/header_check.h"

#include <string>

namespace quasp::ezycom {
using namespace msgbase;  // the fault bits

namespace {

constexpr int32_t kMaxTextPointer = 16000000;
constexpr uint8_t kMaxNameLength = 35;
constexpr uint8_t kMaxSubjectLength = 72;

uint8_t LengthByte(const std::string& field) {
  return field.empty() ? 0 : static_cast<uint8_t>(field[0]);
}

}  // namespace

unsigned FatalFaults(const MessageHeader& h, int64_t text_length) {
  unsigned faults = 0;
  if (h.TextStart > kMaxTextPointer || h.TextLength > kMaxTextPointer || h.TextStart < 0 ||
      h.TextLength < 0) {
    faults |= kTextPointerOutOfRange;
  } else {
    // Both ends are reported: a text that starts past the end also ends there.
    // An empty text written last starts at the end of the file, and is whole.
    const bool empty_at_end = h.TextLength == 0 && h.TextStart == text_length;
    if (int64_t{h.TextStart} + 1 > text_length && !empty_at_end) faults |= kTextStartPastEnd;
    if (int64_t{h.TextStart} + h.TextLength > text_length) faults |= kTextEndPastEnd;
  }
  if (LengthByte(h.WhoTo) > kMaxNameLength) faults |= kWhoToTooLong;
  if (LengthByte(h.WhoFrom) > kMaxNameLength) faults |= kWhoFromTooLong;
  if (LengthByte(h.Subject) > kMaxSubjectLength) faults |= kSubjectTooLong;
  return faults;
}

}  // namespace quasp::ezycom
