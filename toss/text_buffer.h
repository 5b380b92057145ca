// The message text buffer: one block, allocated once per toss and sized
// from MAXMSGSIZE, through which a tossed message's text goes from the packet
// into the message base's text file, cleaned on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/area_table.h"

#include "msgbase/base_store.h"
#include "platform/binary_file.h"

namespace quasp::toss {

inline constexpr size_t kTextReadSize = 1024;
// Texts of this length or more are never stored (the length is 16-bit).
inline constexpr int32_t kTextLengthLimit = 65535;

// The block a text goes through, sized from MAXMSGSIZE. Its methods tell of
// the text loaded last.
class TextBuffer {
 public:
  // Allocates a block of max_msg_size / 16 + 1 paragraphs of 16 bytes.
  // Nothing on success, else the DOS error code (8: insufficient memory).
  std::optional<int> Allocate(int32_t max_msg_size);

  // Loads the NUL-terminated text that starts at `offset` of `file` and
  // removes its line feeds and soft returns (0x8D).
  // Returns the length, which for a text larger than the block is the length
  // it would have (the rest is read and counted, not kept). A text without
  // NUL ends at the end of the file. The file is left wherever reading
  // stopped; End() is the position after the text's NUL.
  int32_t Load(platform::BinaryFile& file, uint64_t offset);
  // Whether the text fitted in the block.
  bool Fits() const { return fits_; }
  // Whether the text ended with its NUL (a text cut off by the end of the
  // file did not).
  bool Complete() const { return complete_; }
  // Whether the text can be stored: it fitted and is shorter than the
  // 16-bit length limit.
  bool Storable() const { return fits_ && length_ < kTextLengthLimit; }
  // Position in the file right after the text's NUL (the end of the file for
  // a text without one).
  uint64_t End() const { return text_end_; }

  // Removes every line that follows a CR and starts "SEEN-BY" (the line and
  // its CR; a last line without CR goes with the CR before it). A SEEN-BY
  // line at the very start stays. Returns the new length.
  int32_t StripSeenBy();

  int32_t Length() const { return length_; }
  std::string_view Text() const { return std::string_view(block_.data(), used_); }  // as cleaned

  // Writes the text at `offset` of `file`.
  void Write(platform::BinaryFile& file, uint64_t offset) const;

 private:
  std::string block_;   // its capacity is the block; its bytes the raw text kept
  size_t size_ = 0;     // bytes in the block
  size_t used_ = 0;     // bytes of the text kept in the block
  int32_t length_ = 0;  // the text's length, also when it did not fit
  bool fits_ = true;
  bool complete_ = true;
  uint64_t text_end_ = 0;
};

// Appends one message to the base of `area`: `prefix`, the text at
// `text_position` of `packet` loaded into `text` (SEEN-BY lines removed
// unless the area keeps them), a NUL, and the header being composed
// (msgbase::BaseStore::Composing) with its text length (prefix and text,
// without the NUL), as the base's new last message. The packet is left right
// after the text's NUL.
// A text that does not fit, or of 65,535 bytes or more, is refused with
// "WARNING: <length> byte message encountered; cannot toss": nothing of the
// message reaches the base. Returns whether it was stored.
bool StoreTossedMessage(msgbase::BaseStore& bases, TextBuffer& text, const config::AreaRecord& area,
                        std::string_view prefix, platform::BinaryFile& packet,
                        uint64_t text_position);

// Appends the text loaded last (which must be storable) as StoreTossedMessage
// does, without reading it again.
void StoreLoadedText(msgbase::BaseStore& bases, TextBuffer& text, const config::AreaRecord& area,
                     std::string_view prefix);

}  // namespace quasp::toss
