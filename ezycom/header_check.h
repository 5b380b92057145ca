// The faults of a message header that make its message unreadable: a text
// pointer outside the text file, a name or subject longer than its field.
// FIX drops such a message; SCAN must never send one, since its text would
// be taken from inside other messages. The checks are bits, cheap enough
// for every message a scan passes; each fault's text is what FIX logs after
// "Msg in <area>" (", text pointer negative or > 16Mb. [FATAL]").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ezycom/message_base.h"
#include "msgbase/header_check.h"

namespace quasp::ezycom {

using msgbase::FatalFault;

// The fatal faults of `h` in a base whose text file holds `text_length`
// bytes; 0 when the message can be read. An empty text at the very end of
// the file is sound.
unsigned FatalFaults(const MessageHeader& h, int64_t text_length);

}  // namespace quasp::ezycom
