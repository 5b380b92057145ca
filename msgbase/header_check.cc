#include "msgbase/header_check.h"

namespace quasp::msgbase {
namespace {

constexpr int32_t kMaxTextPointer = 16000000;
constexpr uint8_t kMaxNameLength = 35;
constexpr uint8_t kMaxSubjectLength = 72;

uint8_t LengthByte(const std::string& field) {
  return field.empty() ? 0 : static_cast<uint8_t>(field[0]);
}

}  // namespace

std::vector<std::string> TextPointerFaults(const MessageHeader& h, int64_t text_length) {
  std::vector<std::string> faults;
  if (h.TextStart > kMaxTextPointer || h.TextLength > kMaxTextPointer || h.TextStart < 0 ||
      h.TextLength < 0) {
    faults.emplace_back(", text pointer negative or > 16Mb. [FATAL]");
    return faults;
  }
  // Both ends are reported: a text that starts past the end also ends there.
  // An empty text written last starts at the end of the file, and is whole.
  const bool empty_at_end = h.TextLength == 0 && h.TextStart == text_length;
  if (int64_t{h.TextStart} + 1 > text_length && !empty_at_end) {
    faults.emplace_back(", start of text > EOF. [FATAL]");
  }
  if (int64_t{h.TextStart} + h.TextLength > text_length) {
    faults.emplace_back(", end of text > EOF. [FATAL]");
  }
  return faults;
}

std::vector<std::string> FieldSizeFaults(const MessageHeader& h) {
  std::vector<std::string> faults;
  if (LengthByte(h.WhoTo) > kMaxNameLength) faults.emplace_back(", invalid WhoTo field size. [FATAL]");
  if (LengthByte(h.WhoFrom) > kMaxNameLength) {
    faults.emplace_back(", invalid WhoFrom field size. [FATAL]");
  }
  if (LengthByte(h.Subject) > kMaxSubjectLength) {
    faults.emplace_back(", invalid Subject field size. [FATAL]");
  }
  return faults;
}

std::vector<std::string> FatalFaults(const MessageHeader& h, int64_t text_length) {
  std::vector<std::string> faults = TextPointerFaults(h, text_length);
  for (std::string& f : FieldSizeFaults(h)) faults.push_back(std::move(f));
  return faults;
}

}  // namespace quasp::msgbase
