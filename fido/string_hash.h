// The program's 16-bit string hash: for each byte b, h := (h + T[b]) mod
// 65536, then h rotated right by one bit; "" gives 0. It names bundles, keys
// the duplicate database and links replies, so its table never changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace quasp::fido {

uint16_t StringHash16(std::string_view text);
// The hash of `text` appended to a string whose hash is `so_far`: the hash of
// pieces without joining them.
uint16_t StringHash16(std::string_view text, uint16_t so_far);

}  // namespace quasp::fido
