// Number texts: the whole-number texts of the log and the files, the
// leading number of a setting, hexadecimal digits, progress-bar cells and
// logical shifts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::frame {

std::string IntText(int16_t value);
std::string LongText(int32_t value);
std::string TwoDigits(int32_t value);  // last two of "00" + IntText
// The number at the start of the text (leading blanks, sign, digits,
// fraction, an exponent after E or D; 0 when there is none), rounded half to
// even; what follows the number is ignored. Values beyond the type's range saturate at its limits.
int16_t TextValue(std::string_view text);
int32_t LongTextValue(std::string_view text);  // the same, 32-bit
bool YesNo(std::string_view text);             // exactly "YES" in any case

// Logical shifts; a count of 32 or more gives 0, a count below 1 the value.
uint32_t ShiftRight32(uint32_t value, int count);
uint32_t ShiftLeft32(uint32_t value, int count);

enum class HexCase { kUpper, kLower };
// `value` as `digits` hexadecimal digits (the lowest ones, leading zeros
// kept): HexText(0x2A, 4) is "002A".
std::string HexText(uint64_t value, int digits, HexCase letters = HexCase::kUpper);

// The cells of a progress bar `cells` wide that `done` of `total` fill,
// rounded half to even: 0 for a total of 0, never more than `cells`.
int Cells(int64_t done, int64_t total, int cells);

}  // namespace quasp::frame
