/*
 * Grades the current message header against fixed limits and the size of its base. A fault found
 * is logged through one small lambda, which also raises the fatal or the fault flag, and later
 * checks still run, so one message can log several lines. The flags become a single result at the
 * end. The base must be open and the header read before the call.
 */
#include "maint/check_message.h"

#include <cstdint>
#include <string>

#include "frame/console.h"
#include "msgbase/message_base.h"

namespace quasp::maint {

namespace {

constexpr int32_t kMaxTextPointer = 16000000;
constexpr int32_t kLargeText = 65536;
constexpr uint8_t kBothPending = msgbase::kNetPendingExport | msgbase::kEchoPendingExport;
constexpr uint8_t kMaxNameLength = 35;
constexpr uint8_t kMaxSubjectLength = 72;

// The first byte of a field is its length. The cast matters where char is signed: 200 would
// otherwise read as -56 and pass the upper limit.
uint8_t LengthByte(const std::string& field) {
  return field.empty() ? 0 : static_cast<uint8_t>(field[0]);
}

}  // namespace

CheckResult CheckMessage(int area_index) {
  const msgbase::MessageHeader& h = msgbase::CurrentHeader();
  const std::string label = "Msg in " + msgbase::BaseLabel(area_index);
  const int32_t count = msgbase::MessageCount();
  const int64_t text_length = static_cast<int64_t>(msgbase::TextFile().Length());
  bool fatal = false, fault = false;
  auto report = [&label](const char* text, bool& flag) {
    frame::LogAndShow(label + text);
    flag = true;
  };

  if (h.PrevReply < 0 || h.NextReply > count) report(", bad Prev/Next reply field.", fault);
  // Pointers outside 0 to 16000000 are reported once here, and the comparisons with the end of the
  // file are then skipped.
  if (h.TextStart > kMaxTextPointer || h.TextLength > kMaxTextPointer || h.TextStart < 0 ||
      h.TextLength < 0) {
    report(", text pointer negative or > 16Mb. [FATAL]", fatal);
  } else {
    // Both ends are reported: a text that starts past the end also ends there.
    if (int64_t{h.TextStart} + 1 > text_length) report(", start of text > EOF. [FATAL]", fatal);
    // Offsets count from 0: in a file of 100 bytes, start 99 with length 1 ends at 100 and passes,
    // while length 2 gives 101 and is fatal.
    if (int64_t{h.TextStart} + h.TextLength > text_length) {
      report(", end of text > EOF. [FATAL]", fatal);
    }
  }
  if (h.TextLength > kLargeText) report(", msg text > 64k.", fault);
  const bool deleted = (h.MsgAttr & msgbase::kDeleted) != 0;
  if ((h.MsgAttr & kBothPending) == kBothPending) report(", attr -> both echo AND net.", fault);
  // Either pending bit is enough here, whereas the test above needs both.
  if ((h.MsgAttr & kBothPending) != 0 && (h.MsgAttr & msgbase::kLocal) == 0) {
    report(", non local but pending export.", fault);
  }
  if (LengthByte(h.WhoTo) > kMaxNameLength) report(", invalid WhoTo field size. [FATAL]", fatal);
  if (LengthByte(h.WhoFrom) > kMaxNameLength) {
    report(", invalid WhoFrom field size. [FATAL]", fatal);
  }
  if (LengthByte(h.Subject) > kMaxSubjectLength) {
    report(", invalid Subject field size. [FATAL]", fatal);
  }

  if (fatal) return CheckResult::kFatal;
  if (fault) return CheckResult::kFaulty;
  if (deleted) return CheckResult::kDeleted;
  return CheckResult::kSound;
}

}  // namespace quasp::maint
