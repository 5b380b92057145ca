// Bundles that failed to unpack, counted over runs in UNPACK.QSP, so that a
// bundle no unpacker can open is set aside as name.BAD after its third
// failing run instead of being retried forever.
//
// UNPACK.QSP, in the working directory: one line a bundle, "count size name",
// CR LF. A bundle of another size under the same name starts again at 1.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::toss {

inline constexpr const char* kUnpackFailuresFile = "UNPACK.QSP";
inline constexpr int kUnpackRunsBeforeBad = 3;

// Counts one more failing run for the bundle `name` of `size` bytes and
// returns how many runs have failed on it so far.
int CountUnpackFailure(const std::string& name, uint32_t size);
// Drops the bundle from the count (it unpacked, or it was set aside).
void ForgetUnpackFailure(const std::string& name);

}  // namespace quasp::toss
