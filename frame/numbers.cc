// Number texts: the whole-number texts of the log and the files, the
// leading number of a setting, hexadecimal digits and logical shifts.
#include "frame/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "frame/text.h"

namespace quasp::frame {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of the text, as a double. Only the
// characters that can continue a number are taken; the rest is ignored.
double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  // An exponent may follow, written E or D; "1E" alone is just 1.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    bool exp_digits = false;
    while (j < text.size() && IsDigit(text[j])) {
      exponent += text[j++];
      exp_digits = true;
    }
    if (exp_digits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

// Rounds half to even and saturates at the limits of T. Done by hand so the
// result never depends on the floating-point rounding mode in force.
template <typename T>
T RoundToRange(double value) {
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  if (!(rounded > static_cast<double>(std::numeric_limits<T>::min()))) {
    return std::numeric_limits<T>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(rounded);
}

}  // namespace

std::string IntText(int16_t value) { return std::to_string(value); }

std::string LongText(int32_t value) { return std::to_string(value); }

std::string TwoDigits(int32_t value) {
  const std::string text = "00" + LongText(value);
  return text.substr(text.size() - 2);
}

int16_t TextValue(std::string_view text) { return RoundToRange<int16_t>(LeadingNumber(text)); }

int32_t LongTextValue(std::string_view text) { return RoundToRange<int32_t>(LeadingNumber(text)); }

bool YesNo(std::string_view text) { return UpperCase(text) == "YES"; }

uint32_t ShiftRight32(uint32_t value, int count) {
  if (count < 1) return value;
  return count >= 32 ? 0 : value >> count;
}

uint32_t ShiftLeft32(uint32_t value, int count) {
  if (count < 1) return value;
  return count >= 32 ? 0 : value << count;
}

std::string HexText(uint64_t value, int digits, HexCase letters) {
  const char* const kDigits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) hex[i] = kDigits[value & 0xF];
  return hex;
}

int Cells(int64_t done, int64_t total, int cells) {
  if (total <= 0 || done <= 0) return 0;
  const double share = std::nearbyint(static_cast<double>(cells) * static_cast<double>(done) /
                                      static_cast<double>(total));
  return share > cells ? cells : static_cast<int>(share);
}

}  // namespace quasp::frame
