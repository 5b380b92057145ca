// The fixed-width fields of the binary formats: NUL- and blank-padded
// fields, length-byte fields, kludge lines and NUL-ended texts in a file.
#include "frame/fixed_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/binary_file.h"

namespace quasp::frame {

std::string PadNul(std::string_view text, size_t n) {
  // Cutting first means resize only adds bytes; a text of n or more leaves no NUL, so "ABCDEF" in
  // 4 gives "ABCD".
  std::string out(text.substr(0, n));
  out.resize(n, '\0');
  return out;
}

std::string PadBlanks(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

std::string ToLengthField(std::string_view text, size_t n) {
  std::string out(n, '\0');
  PutLengthField(text, out.data(), n);
  return out;
}

void PutLengthField(std::string_view text, char* field, size_t n) {
  // A field of no bytes has no room for the length byte, and n - 1 would wrap round.
  if (n == 0) return;
  // One byte counts to 255 at most: 300 characters in a 400-byte field keep 255, followed by 144
  // NULs.
  const size_t kept = std::min(std::min(text.size(), n - 1), size_t{255});
  field[0] = static_cast<char>(kept);
  if (kept > 0) std::memcpy(field + 1, text.data(), kept);
  std::memset(field + 1 + kept, 0, n - 1 - kept);
}

std::string FromLengthField(std::string_view field) { return std::string(LengthFieldText(field)); }

std::string_view LengthFieldText(std::string_view field) {
  if (field.empty()) return {};
  // Going through uint8_t keeps lengths from 128 up positive where char is signed.
  const size_t length =
      std::min(static_cast<size_t>(static_cast<uint8_t>(field[0])), field.size() - 1);
  return field.substr(1, length);
}

// Without a NUL, find gives npos and substr keeps the whole text.
std::string NulTrim(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

void PutKludge(std::string_view text, platform::BinaryFile& file) {
  std::string line = "\x01";
  line.append(text);
  line += '\r';
  file.Write(line);
}

std::string ReadNulText(platform::BinaryFile& file) {
  std::string out;
  // A NUL and the end of the file both stop the loop, so an empty result can mean either.
  for (int b = file.ReadByte(); b > 0; b = file.ReadByte()) out += static_cast<char>(b);
  return out;
}

}  // namespace quasp::frame
