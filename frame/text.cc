// Texts in memory: case, trimming and the bytes other programs must not
// see. Texts are raw CP437 bytes; case changes touch a-z only, so names in
// other code pages keep their bytes.
#include "frame/text.h"

#include <cstdint>
#include <cstring>

namespace quasp::frame {
namespace {

std::string RemoveByte(std::string_view text, char byte) {
  // Most texts hold no such byte: one memchr finds that, and the pieces
  // between the bytes are copied whole.
  const char* hit = static_cast<const char*>(std::memchr(text.data(), byte, text.size()));
  if (hit == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (hit != nullptr) {
    const size_t at = static_cast<size_t>(hit - text.data());
    out.append(text.data() + from, at - from);
    from = at + 1;
    hit = static_cast<const char*>(std::memchr(text.data() + from, byte, text.size() - from));
  }
  out.append(text.data() + from, text.size() - from);
  return out;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  MakeUpperCase(out);
  return out;
}

void MakeUpperCase(std::string& text) {
  // Eight bytes a round: a byte is a lower-case letter when its low seven
  // bits lie in 'a'..'z' and its top bit is clear; each sum stays within
  // its byte, so no carry crosses into the next.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t low7 = x & (0x7F * kOnes);
    const uint64_t from_a = low7 + (0x80 - 'a') * kOnes;
    const uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;
    const uint64_t lower = from_a & ~past_z & ~x & (0x80 * kOnes);
    x ^= lower >> 2;  // 0x80 >> 2 is the case bit
    std::memcpy(p, &x, 8);
  }
  for (; n > 0; ++p, --n) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string RightTrim(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  return RightTrim(text.substr(begin));
}

std::string StripSoftReturns(std::string_view text) { return RemoveByte(text, '\x8D'); }

std::string StripLineFeeds(std::string_view text) { return RemoveByte(text, '\n'); }

}  // namespace quasp::frame
