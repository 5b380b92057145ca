// Little-endian integers in byte buffers. Every binary record of the program
// is encoded and decoded field by field through these, never by casting a
// struct, so the layout on disk does not depend on the compiler.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quasp::platform {

// N bytes of a buffer at `at`, as the fixed-size view the record encoders
// and decoders take. The caller makes sure the bytes are there.
template <size_t N>
std::span<char, N> FixedSpan(std::string& bytes, size_t at = 0) {
  return std::span<char, N>(bytes.data() + at, N);
}
template <size_t N>
std::span<const char, N> FixedSpan(std::string_view bytes, size_t at = 0) {
  return std::span<const char, N>(bytes.data() + at, N);
}

inline void EncodeFixed16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

inline void EncodeFixed32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Signed 16-bit values as they are stored (two's complement).
inline void EncodeInt16(char* p, int16_t v) { EncodeFixed16(p, static_cast<uint16_t>(v)); }

inline uint16_t DecodeFixed16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

inline uint32_t DecodeFixed32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

inline int16_t DecodeInt16(const char* p) { return static_cast<int16_t>(DecodeFixed16(p)); }

inline int32_t DecodeInt32(const char* p) { return static_cast<int32_t>(DecodeFixed32(p)); }

// The FNV-1a hash (32-bit) of `bytes`: the checksum of the program's own
// state records, which tells a record torn by a kill or a full disk.
inline uint32_t Fnv1a32(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// A fixed-width text field: the first n bytes of text, the rest of the
// field NUL.
inline void EncodeFixedText(char* p, std::string_view text, size_t n) {
  const size_t used = text.copy(p, n);
  std::fill(p + used, p + n, '\0');
}

inline void PutFixed16(std::string* dst, uint16_t v) {
  char b[2];
  EncodeFixed16(b, v);
  dst->append(b, 2);
}

inline void PutInt16(std::string* dst, int16_t v) { PutFixed16(dst, static_cast<uint16_t>(v)); }

inline void PutFixed32(std::string* dst, uint32_t v) {
  char b[4];
  EncodeFixed32(b, v);
  dst->append(b, 4);
}

inline void PutInt32(std::string* dst, int32_t v) { PutFixed32(dst, static_cast<uint32_t>(v)); }

}  // namespace quasp::platform
