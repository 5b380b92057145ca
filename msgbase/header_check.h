// The faults of a message header that make its message unreadable: a text
// pointer outside the text file, a name or subject longer than its field.
// FIX drops such a message; SCAN must never send one, since its text would
// be taken from inside other messages. Each fault is given as FIX logs it
// after "Msg in <area>" (", text pointer negative or > 16Mb. [FATAL]").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_base.h"

namespace quasp::msgbase {

// The faults of the text pointer of `h` in a base whose text file holds
// `text_length` bytes. An empty text at the very end of the file is sound.
std::vector<std::string> TextPointerFaults(const MessageHeader& h, int64_t text_length);
// The faults of its name and subject length bytes.
std::vector<std::string> FieldSizeFaults(const MessageHeader& h);
// Both, in that order; empty when the message can be read.
std::vector<std::string> FatalFaults(const MessageHeader& h, int64_t text_length);

}  // namespace quasp::msgbase
