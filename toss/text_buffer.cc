// The text buffer. Texts are moved in place: copied once out of the
// packet's own buffered file, cleaned by closing gaps, and written to the
// base with one write.
#include "toss/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <exception>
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

struct Buffer {
  std::string block;     // its capacity is the block; its bytes the raw text kept
  size_t size = 0;       // bytes in the block
  size_t used = 0;       // bytes of the text kept in the block
  int32_t length = 0;    // the text's length, also when it did not fit
  bool fits = true;
  bool complete = true;
  uint64_t text_end = 0;
};

Buffer& Buf() {
  static Buffer buffer;
  return buffer;
}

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

std::optional<int> AllocateTextBuffer(int32_t paragraphs) {
  frame::StepScope step(5601);
  Buffer& b = Buf();
  std::string().swap(b.block);
  b.size = b.used = 0;
  b.length = 0;
  if (paragraphs < 0) return kOutOfMemory;
  const size_t size = (static_cast<size_t>(paragraphs) + 1) * 16;
  try {
    b.block.reserve(size);
  } catch (const std::exception&) {  // bad_alloc, or more than a string holds
    return kOutOfMemory;
  }
  b.size = size;
  return std::nullopt;
}

void ReleaseTextBuffer() {
  Buffer& b = Buf();
  std::string().swap(b.block);
  b.size = b.used = 0;
  b.length = 0;
}

int32_t LoadText(BinaryFile& file, uint64_t offset) {
  frame::StepScope step(5602);
  Buffer& b = Buf();
  // One search for the NUL in the packet's own buffer, and one copy of the
  // text, at most a block of it, into the block.
  file.Seek(offset);
  const bool found_nul = file.ReadToNul(b.size, &b.block);
  const uint64_t raw_total = file.Position() - offset - (found_nul ? 1 : 0);
  char* text = b.block.data();
  const size_t raw = b.block.size();
  b.used = raw;
  // Most texts hold neither byte: two memchr scans are far cheaper than
  // looking at every byte.
  char* first_lf = static_cast<char*>(std::memchr(text, kLineFeed, raw));
  char* first_soft = static_cast<char*>(std::memchr(text, kSoftReturn, raw));
  if (first_lf != nullptr || first_soft != nullptr) {
    char* from = first_lf == nullptr ? first_soft
                 : first_soft == nullptr ? first_lf
                                         : std::min(first_lf, first_soft);
    b.used = static_cast<size_t>(std::remove_if(from, text + raw, Dropped) - text);
  }
  b.length = static_cast<int32_t>(b.used);
  // A text longer than the block fits only when its NUL (or the end of the
  // file) comes right after a full block; its length counts the rest too.
  b.fits = raw_total <= b.size;
  if (!b.fits) {
    file.Seek(offset + raw);
    int32_t rest = 0;
    bool ignored = false;
    MeasureRest(file, &rest, &ignored);
    b.length += rest;
  }
  b.complete = found_nul;
  b.text_end = offset + raw_total + (found_nul ? 1 : 0);
  return b.length;
}

bool TextFits() { return Buf().fits; }
bool TextComplete() { return Buf().complete; }
bool TextStorable() { return Buf().fits && Buf().length < kTextLengthLimit; }
uint64_t TextEnd() { return Buf().text_end; }

int32_t StripSeenBy() {
  Buffer& b = Buf();
  constexpr std::string_view kSeenBy = "\rSEEN-BY";
  char* text = b.block.data();
  // The search walks from dash to dash: a text has few of them and many
  // line ends, and one long memchr is far cheaper than one a line.
  constexpr size_t kDashAt = 5;  // "\rSEEN" comes before the dash
  size_t at = 0;
  size_t from = 0;
  while (from < b.used) {
    const char* dash = static_cast<const char*>(std::memchr(text + from, '-', b.used - from));
    if (dash == nullptr) break;
    const size_t d = static_cast<size_t>(dash - text);
    if (d < at + kDashAt || d - kDashAt + kSeenBy.size() > b.used ||
        std::memcmp(text + d - kDashAt, kSeenBy.data(), kSeenBy.size()) != 0) {
      from = d + 1;
      continue;
    }
    at = d - kDashAt;
    size_t line = at + 1;
    const char* cr_at = static_cast<const char*>(std::memchr(text + line, '\r', b.used - line));
    if (cr_at == nullptr) {
      b.used = at;  // the last line goes with the CR before it
      break;
    }
    const size_t cr = static_cast<size_t>(cr_at - text);
    // Close the gap of the line and its CR; search again from the CR before
    // it, so the next SEEN-BY line goes too.
    std::memmove(text + line, text + cr + 1, b.used - (cr + 1));
    b.used -= cr + 1 - line;
    from = at + kDashAt;
  }
  b.length = static_cast<int32_t>(b.used);
  return b.length;
}

int32_t BufferLength() { return Buf().length; }

std::string_view BufferText() {
  const Buffer& b = Buf();
  return std::string_view(b.block.data(), b.used);
}

void WriteText(BinaryFile& file, uint64_t offset) {
  frame::StepScope step(5603);
  file.Seek(offset);
  file.Write(Buf().block.data(), Buf().used);
}

bool StoreTossedMessage(int area, std::string_view prefix, BinaryFile& packet,
                        uint64_t text_position) {
  int32_t length = LoadText(packet, text_position);
  packet.Seek(TextEnd());
  if (!TextStorable()) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte message encountered; cannot toss");
    return false;
  }
  StoreLoadedText(area, prefix);
  return true;
}

void StoreLoadedText(int area, std::string_view prefix) {
  const config::AreaRecord& record = config::Areas().area(area);
  if (!record.KeepsSeenBy()) StripSeenBy();

  frame::StepScope step(5604);
  msgbase::Store().Append(record.BaseNumber, msgbase::Store().Composing(), {prefix, BufferText()},
                           msgbase::NulCounted::kNo);
}

}  // namespace quasp::toss
