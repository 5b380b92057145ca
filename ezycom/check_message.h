// The check of one message header of the current base, shared by FIX and
// PACK: the faults it finds are logged one line each, and the result tells
// the rewrite whether the message is copied or dropped.
#pragma once

#include "ezycom/message_base.h"

namespace quasp::ezycom {

enum class CheckResult : int {
  kSound = 0,
  kFaulty = 1,   // logged, kept as it is
  kFatal = 2,    // dropped, the base counts as damaged
  kDeleted = 3,  // dropped
};

// Runs the eleven checks in order on CurrentHeader() against the
// current base (its message count, its text file's length) and logs
// "Msg in " + BaseLabel(area_index) + the fault's text for each fault found.
// A fatal fault wins over a fault, a fault over the deleted bit.
CheckResult CheckMessage(BaseFiles& files, int area_index);

}  // namespace quasp::ezycom
