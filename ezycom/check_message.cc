/*
 * Checks the current header against the base's message count and text length, logs the faults and
 * sums them up in one verdict. The simple field tests are made here; text pointer and field size
 * faults come from FatalFaults as one bit set, which is logged in two groups with the other tests
 * between them.
 */
#include "ezycom/check_message.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "ezycom/header_check.h"
#include "ezycom/message_base.h"
#include "frame/console.h"
#include "msgbase/base_store.h"

namespace quasp::ezycom {

namespace {

constexpr int32_t kLargeText = 65536;
constexpr uint8_t kBothPending = kNetPendingExport | kEchoPendingExport;

}  // namespace

CheckResult CheckMessage(BaseFiles& files, int area_index) {
  const MessageHeader& h = files.CurrentHeader();
  const std::string label = "Msg in " + msgbase::BaseLabel(files.areas(), area_index);
  const int32_t count = files.MessageCount();
  const int64_t text_length = static_cast<int64_t>(files.TextFile().Length());
  bool fatal = false, fault = false;
  // Logging and marking go together: the flag passed in decides whether the fault drops the
  // message or is only reported.
  auto report = [&label](std::string_view text, bool& flag) {
    frame::LogAndShow(label + std::string(text));
    flag = true;
  };

  if (h.PrevReply < 0 || h.NextReply > count) report(", bad Prev/Next reply field.", fault);
  const unsigned fatal_faults = FatalFaults(h, text_length);
  for (std::string_view f : msgbase::FaultTexts(fatal_faults & msgbase::kTextPointerFaults)) {
    report(f, fatal);
  }
  // A text of exactly 65536 bytes passes; 65537 is logged.
  if (h.TextLength > kLargeText) report(", msg text > 64k.", fault);
  const bool deleted = (h.MsgAttr & kDeleted) != 0;
  if ((h.MsgAttr & kBothPending) == kBothPending) report(", attr -> both echo AND net.", fault);
  if ((h.MsgAttr & kBothPending) != 0 && (h.MsgAttr & kLocal) == 0) {
    report(", non local but pending export.", fault);
  }
  for (std::string_view f : msgbase::FaultTexts(fatal_faults & msgbase::kFieldSizeFaults)) {
    report(f, fatal);
  }

  if (fatal) return CheckResult::kFatal;
  if (fault) return CheckResult::kFaulty;
  if (deleted) return CheckResult::kDeleted;
  return CheckResult::kSound;
}

}  // namespace quasp::ezycom
