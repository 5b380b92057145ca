// The fatal faults (msgbase/header_check.h) of a 186-byte record: a text
// pointer outside the text file, a name or subject length byte longer than
// its field. Bits, cheap enough for every message a scan reads.
#pragma once

#include <cstdint>

#include "ezycom/message_base.h"
#include "msgbase/header_check.h"

namespace quasp::ezycom {

using msgbase::FatalFault;

// The fatal faults of `h` in a base whose text file holds `text_length`
// bytes; 0 when the message can be read. An empty text at the very end of
// the file is sound.
unsigned FatalFaults(const MessageHeader& h, int64_t text_length);

}  // namespace quasp::ezycom
