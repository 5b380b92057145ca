// The message text buffer: one block, allocated once at start-up and sized
// from MAXMSGSIZE, through which a tossed message's text goes from the packet
// into the message base's text file, cleaned on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binary_file.h"

namespace quasp::toss {

inline constexpr size_t kTextReadSize = 1024;
// Texts of this length or more are never stored (the length is 16-bit).
inline constexpr int32_t kTextLengthLimit = 65535;

// Allocates a block of paragraphs + 1 paragraphs of 16 bytes. Nothing on
// success, else the DOS error code (8: insufficient memory).
std::optional<int> AllocateTextBuffer(int32_t paragraphs);
void ReleaseTextBuffer();

// Loads the NUL-terminated text that starts at `offset` of `file` and
// removes its line feeds and soft returns (0x8D).
// Returns the length, which for a text larger than the block is the length
// it would have (the rest is read and counted, not kept). A text without NUL
// ends at the end of the file. The file is left wherever reading stopped;
// TextEnd() is the position after the text's NUL.
int32_t LoadText(platform::BinaryFile& file, uint64_t offset);
// Whether the last text loaded fitted in the block.
bool TextFits();
// Whether the last text loaded ended with its NUL (a text cut off by the end
// of the file did not).
bool TextComplete();
// Whether the last text loaded can be stored: it fitted and is shorter than
// the 16-bit length limit.
bool TextStorable();
// Position in the file right after the last text's NUL (the end of the file
// for a text without one).
uint64_t TextEnd();

// Removes every line that follows a CR and starts "SEEN-BY" (the line and
// its CR; a last line without CR goes with the CR before it). A SEEN-BY line
// at the very start stays. Returns the new length.
int32_t StripSeenBy();

int32_t BufferLength();
std::string_view BufferText();  // the text as loaded and cleaned

// Writes the buffer's text at `offset` of `file`.
void WriteText(platform::BinaryFile& file, uint64_t offset);

// Appends one message to the base of area `area` (index into the area
// table): `prefix`, the text at `text_position` of `packet` (SEEN-BY lines
// removed unless the area keeps them), a NUL, and the header being composed
// (msgbase::BaseStore::Composing) with its text length (prefix and text,
// without the NUL), as the base's new last message. The packet is left right after the text's NUL.
// A text that does not fit, or of 65,535 bytes or more, is refused with
// "WARNING: <length> byte message encountered; cannot toss": nothing of the
// message reaches the base. Returns whether it was stored.
bool StoreTossedMessage(int area, std::string_view prefix, platform::BinaryFile& packet,
                        uint64_t text_position);

// Appends the text loaded last (which must be storable) as StoreTossedMessage
// does, without reading it again.
void StoreLoadedText(int area, std::string_view prefix);

}  // namespace quasp::toss
