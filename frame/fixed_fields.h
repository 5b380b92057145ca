// The fixed-width fields of the binary formats: NUL- and blank-padded
// fields, length-byte fields, kludge lines and NUL-ended texts in a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/binary_file.h"

namespace quasp::frame {

std::string PadNul(std::string_view text, size_t n);
std::string PadBlanks(std::string_view text, size_t n);  // blank-filled, cut to n
// Length byte + at most n - 1 bytes of text + NULs, n bytes in all.
std::string ToLengthField(std::string_view text, size_t n);
// The same field written over the n bytes at `field`, in room already kept.
void PutLengthField(std::string_view text, char* field, size_t n);
// The text the length byte gives, the length clamped to the field.
std::string FromLengthField(std::string_view field);
// The same as a view into `field`, for a caller that only copies it on.
std::string_view LengthFieldText(std::string_view field);
std::string NulTrim(std::string_view text);
void PutKludge(std::string_view text, platform::BinaryFile& file);  // 1 + text + 13
// Bytes up to and including a NUL (the NUL not returned); stops at the end.
std::string ReadNulText(platform::BinaryFile& file);

}  // namespace quasp::frame
