// The text buffer. Texts are moved in place: copied once out of the
// packet's own buffered file, cleaned by closing gaps, and written to the
// base with one write.
#include "toss/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "config/area_table.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "msgbase/base_store.h"

namespace quasp::toss {

using frame::Step;
using platform::BinaryFile;

namespace {

constexpr char kLineFeed = 10;
constexpr char kSoftReturn = static_cast<char>(0x8D);
constexpr int kOutOfMemory = 8;  // DOS: insufficient memory

bool Dropped(char c) { return c == kLineFeed || c == kSoftReturn; }

// Past a full block: reads on to the NUL (or the end of the file), counting
// the bytes the text would keep. Returns the raw bytes read before the NUL.
uint64_t MeasureRest(BinaryFile& file, int32_t* kept, bool* found_nul) {
  char piece[kTextReadSize];
  uint64_t raw = 0;
  for (size_t n; (n = file.Read(piece, sizeof piece)) > 0;) {
    for (size_t i = 0; i < n; ++i) {
      if (piece[i] == '\0') {
        *found_nul = true;
        return raw + i;
      }
      if (!Dropped(piece[i])) ++*kept;
    }
    raw += n;
  }
  return raw;
}

}  // namespace

std::optional<int> TextBuffer::Allocate(int32_t max_msg_size) {
  frame::StepScope step(5601);
  std::string().swap(block_);
  size_ = used_ = 0;
  length_ = 0;
  const int32_t paragraphs = max_msg_size / 16;
  if (paragraphs < 0) return kOutOfMemory;
  const size_t size = (static_cast<size_t>(paragraphs) + 1) * 16;
  try {
    block_.reserve(size);
  } catch (const std::exception&) {  // bad_alloc, or more than a string holds
    return kOutOfMemory;
  }
  size_ = size;
  return std::nullopt;
}

int32_t TextBuffer::Load(BinaryFile& file, uint64_t offset) {
  frame::StepScope step(5602);
  // One search for the NUL in the packet's own buffer, and one copy of the
  // text, at most a block of it, into the block.
  file.Seek(offset);
  const bool found_nul = file.ReadToNul(size_, &block_);
  const uint64_t raw_total = file.Position() - offset - (found_nul ? 1 : 0);
  char* text = block_.data();
  const size_t raw = block_.size();
  used_ = raw;
  // Most texts hold neither byte: two memchr scans are far cheaper than
  // looking at every byte.
  char* first_lf = static_cast<char*>(std::memchr(text, kLineFeed, raw));
  char* first_soft = static_cast<char*>(std::memchr(text, kSoftReturn, raw));
  if (first_lf != nullptr || first_soft != nullptr) {
    char* from = first_lf == nullptr     ? first_soft
                 : first_soft == nullptr ? first_lf
                                         : std::min(first_lf, first_soft);
    used_ = static_cast<size_t>(std::remove_if(from, text + raw, Dropped) - text);
  }
  length_ = static_cast<int32_t>(used_);
  // A text longer than the block fits only when its NUL (or the end of the
  // file) comes right after a full block; its length counts the rest too.
  fits_ = raw_total <= size_;
  if (!fits_) {
    file.Seek(offset + raw);
    int32_t rest = 0;
    bool ignored = false;
    MeasureRest(file, &rest, &ignored);
    length_ += rest;
  }
  complete_ = found_nul;
  text_end_ = offset + raw_total + (found_nul ? 1 : 0);
  return length_;
}

int32_t TextBuffer::StripSeenBy() {
  constexpr std::string_view kSeenBy = "\rSEEN-BY";
  char* text = block_.data();
  // The search walks from dash to dash: a text has few of them and many
  // line ends, and one long memchr is far cheaper than one a line.
  constexpr size_t kDashAt = 5;  // "\rSEEN" comes before the dash
  size_t at = 0;
  size_t from = 0;
  while (from < used_) {
    const char* dash = static_cast<const char*>(std::memchr(text + from, '-', used_ - from));
    if (dash == nullptr) break;
    const size_t d = static_cast<size_t>(dash - text);
    if (d < at + kDashAt || d - kDashAt + kSeenBy.size() > used_ ||
        std::memcmp(text + d - kDashAt, kSeenBy.data(), kSeenBy.size()) != 0) {
      from = d + 1;
      continue;
    }
    at = d - kDashAt;
    size_t line = at + 1;
    const char* cr_at = static_cast<const char*>(std::memchr(text + line, '\r', used_ - line));
    if (cr_at == nullptr) {
      used_ = at;  // the last line goes with the CR before it
      break;
    }
    const size_t cr = static_cast<size_t>(cr_at - text);
    // Close the gap of the line and its CR; search again from the CR before
    // it, so the next SEEN-BY line goes too.
    std::memmove(text + line, text + cr + 1, used_ - (cr + 1));
    used_ -= cr + 1 - line;
    from = at + kDashAt;
  }
  length_ = static_cast<int32_t>(used_);
  return length_;
}

void TextBuffer::Write(BinaryFile& file, uint64_t offset) const {
  frame::StepScope step(5603);
  file.Seek(offset);
  file.Write(block_.data(), used_);
}

bool StoreTossedMessage(msgbase::BaseStore& bases, TextBuffer& text, const config::AreaRecord& area,
                        std::string_view prefix, BinaryFile& packet, uint64_t text_position) {
  int32_t length = text.Load(packet, text_position);
  packet.Seek(text.End());
  if (!text.Storable()) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte message encountered; cannot toss");
    return false;
  }
  StoreLoadedText(bases, text, area, prefix);
  return true;
}

void StoreLoadedText(msgbase::BaseStore& bases, TextBuffer& text, const config::AreaRecord& area,
                     std::string_view prefix) {
  if (!area.KeepSeenBy) text.StripSeenBy();

  frame::StepScope step(5604);
  bases.Append(area.BaseNumber, bases.Composing(), {prefix, text.Text()}, msgbase::NulCounted::kNo);
}

}  // namespace quasp::toss
