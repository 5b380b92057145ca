// Number and date texts, fixed fields, address parts, directory search and
// the file helpers. Texts are raw CP437 bytes; case changes touch a-z only,
// so names in other code pages keep their bytes.
#include "frame/helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/console.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::frame {
namespace {

// A plain range test takes any char value: CP437 bytes from 0x80 up, negative where char is
// signed, simply count as no digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of the text, as a double. Only the
// characters that can continue a number are taken; the rest is ignored.
double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The number is rebuilt from accepted characters, so strtod at the end sees no hexadecimal,
  // "inf" or "nan" forms: "0x10" gives 0 because collecting stops at the x.
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) { number += text[i++]; digits = true; }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) { number += text[i++]; digits = true; }
  }
  // A sign or a point without digits, as in "-" or ".", counts as 0, while "-.5" and "5." are
  // numbers.
  if (!digits) return 0;
  // An exponent may follow, written E or D; "1E" alone is just 1.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // The exponent is collected apart and joined on only once it has a digit. D is rewritten as
    // "e", the letter strtod knows: "1.5D2" becomes "1.5e2", which is 150.
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    bool exp_digits = false;
    while (j < text.size() && IsDigit(text[j])) { exponent += text[j++]; exp_digits = true; }
    if (exp_digits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

// Rounds half to even and saturates at the limits of T. Done by hand so the
// result never depends on the floating-point rounding mode in force.
template <typename T>
T RoundToRange(double value) {
  // Starting from the floor makes the fraction positive for negative values too. 2.5 has the even
  // floor 2 and stays 2, 3.5 goes from 3 up to 4, and -2.5 goes from the odd floor -3 up to -2.
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  // The limits are tested before the cast, since converting a double outside the range of T is
  // undefined. Written as a negated comparison, the test also catches NaN, which gives the
  // minimum.
  if (!(rounded > static_cast<double>(std::numeric_limits<T>::min()))) {
    return std::numeric_limits<T>::min();
  }
  // An exponent too large for a double arrives here as infinity and also ends at the maximum.
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(rounded);
}

std::string RemoveByte(std::string_view text, char byte) {
  // Most texts hold no such byte: one memchr finds that, and the pieces
  // between the bytes are copied whole.
  const char* hit = static_cast<const char*>(std::memchr(text.data(), byte, text.size()));
  // No match, which includes an empty text, returns a plain copy.
  if (hit == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  // Each round copies the piece before the hit and goes on behind it. Neighbouring hits give empty
  // pieces, and a hit on the last byte leaves a search of length 0, which ends the loop.
  while (hit != nullptr) {
    const size_t at = static_cast<size_t>(hit - text.data());
    out.append(text.data() + from, at - from);
    from = at + 1;
    hit = static_cast<const char*>(std::memchr(text.data() + from, byte, text.size() - from));
  }
  out.append(text.data() + from, text.size() - from);
  return out;
}

// What follows the first `separator`; the whole text when it has none.
std::string_view After(std::string_view text, char separator) {
  const size_t pos = text.find(separator);
  return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

constexpr size_t kCopyChunk = 8192;

}  // namespace

// --- numbers and text ------------------------------------------------------

std::string IntText(int16_t value) { return std::to_string(value); }

std::string LongText(int32_t value) { return std::to_string(value); }

// The two zeros in front guarantee enough characters to cut from: 7 becomes "007" and then "07".
// Larger values keep their last two digits, so 123 gives "23".
std::string TwoDigits(int32_t value) {
  const std::string text = "00" + LongText(value);
  return text.substr(text.size() - 2);
}

// Text without a leading number gives 0, and values beyond 16 bits stop at the limit: "40000"
// gives 32767.
int16_t TextValue(std::string_view text) { return RoundToRange<int16_t>(LeadingNumber(text)); }

int32_t LongTextValue(std::string_view text) {
  return RoundToRange<int32_t>(LeadingNumber(text));
}

// The whole text must match in any case of letters; "Y" or "yes" with a blank beside it is false.
bool YesNo(std::string_view text) { return UpperCase(text) == "YES"; }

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
    // The bytes go through memcpy because the text may start at an address not aligned for a
    // uint64_t.
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t low7 = x & (0x7F * kOnes);
    // Adding 0x1F lifts 'a' (0x61) to 0x80, so the top bit marks bytes from 'a' on. In the next
    // line 'z' (0x7A) plus 5 stays at 0x7F, while the byte after it reaches 0x80.
    const uint64_t from_a = low7 + (0x80 - 'a') * kOnes;
    const uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;
    // The test of ~x drops bytes from 0x80 up, whose low seven bits may look like a letter: 0xE1
    // would otherwise pass for 'a' (0x61) and be changed.
    const uint64_t lower = from_a & ~past_z & ~x & (0x80 * kOnes);
    x ^= lower >> 2;  // 0x80 >> 2 is the case bit
    std::memcpy(p, &x, 8);
  }
  // The last zero to seven bytes do not fill a word and are changed singly.
  for (; n > 0; ++p, --n) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, fall
    // below 0x20 and turn into "?".
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

// Blanks alone are trimmed; tabs and NULs stay. A text of nothing but blanks becomes empty.
std::string RightTrim(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  return RightTrim(text.substr(begin));
}

// --- fixed fields ------------------------------------------------------------

std::string PadNul(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, '\0');
  return out;
}

// Longer text is cut to n bytes, shorter text filled up, so the result has exactly n bytes.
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
  if (n == 0) return;
  // One byte of the field holds the length, and that byte can count to 255 at most. With n = 36, a
  // text of 40 bytes keeps 35. Since kept is at most n - 1, the count in the memset below cannot
  // wrap.
  const size_t kept = std::min(std::min(text.size(), n - 1), size_t{255});
  field[0] = static_cast<char>(kept);
  if (kept > 0) std::memcpy(field + 1, text.data(), kept);
  // Clearing the rest keeps old bytes of a reused buffer out of the field.
  std::memset(field + 1 + kept, 0, n - 1 - kept);
}

std::string FromLengthField(std::string_view field) {
  return std::string(LengthFieldText(field));
}

std::string_view LengthFieldText(std::string_view field) {
  // The length byte is read as unsigned and limited to the bytes that follow it, so a field of 36
  // bytes that claims 200 yields 35. The result is a view into the field and is valid no longer
  // than the field's storage.
  if (field.empty()) return {};
  const size_t length = std::min(static_cast<size_t>(static_cast<uint8_t>(field[0])),
                                 field.size() - 1);
  return field.substr(1, length);
}

// Without a NUL, find returns npos and the whole text is kept.
std::string NulTrim(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// The line is put together first and written in one call: byte 0x01, the text, then CR with no LF.
void PutKludge(std::string_view text, platform::BinaryFile& file) {
  std::string line = "\x01";
  line.append(text);
  line += '\r';
  file.Write(line);
}

std::string ReadNulText(platform::BinaryFile& file) {
  std::string out;
  // Reading ends at a zero byte or a negative result. The zero byte is consumed but not stored, so
  // the next read begins behind it.
  for (int b = file.ReadByte(); b > 0; b = file.ReadByte()) out += static_cast<char>(b);
  return out;
}

// Where char is signed, '\x8D' is negative; memchr converts it back to an unsigned byte, so it
// still matches.
std::string StripSoftReturns(std::string_view text) { return RemoveByte(text, '\x8D'); }

std::string StripLineFeeds(std::string_view text) { return RemoveByte(text, '\n'); }

// --- dates -------------------------------------------------------------------

std::string MonthName(int month) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

std::string DayName() {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const int day = platform::Now().weekday;
  return day >= 0 && day < 7 ? kDays[day] : "???";
}

std::string DateText() {
  // The clock is read once, so day, month and year belong to the same moment even around midnight.
  const platform::LocalTime now = platform::Now();
  return TwoDigits(now.day) + "-" + MonthName(now.month) + "-" + LongText(now.year);
}

// C++ leaves shifts by a negative count or by 32 and more undefined for this type, so a count
// below 1 returns the value unchanged and one from 32 up gives 0.
uint32_t ShiftRight32(uint32_t value, int count) {
  if (count < 1) return value;
  return count >= 32 ? 0 : value >> count;
}

uint32_t ShiftLeft32(uint32_t value, int count) {
  if (count < 1) return value;
  return count >= 32 ? 0 : value << count;
}

uint32_t DosPackedNow() {
  const platform::LocalTime now = platform::Now();
  // The year is stored as an offset from 1980; an earlier clock gives 0 instead of wrapping to a
  // huge unsigned number.
  const uint32_t year = now.year >= 1980 ? static_cast<uint32_t>(now.year - 1980) : 0;
  // From the lowest bit up: five bits of seconds halved, six of minutes, five of hours, five of
  // days, four of months, and the year in the top seven. Halving the seconds makes them fit, so
  // odd seconds are lost.
  return static_cast<uint32_t>(now.second / 2) | ShiftLeft32(now.minute, 5) |
         ShiftLeft32(now.hour, 11) | ShiftLeft32(now.day, 16) | ShiftLeft32(now.month, 21) |
         ShiftLeft32(year, 25);
}

// --- addresses ---------------------------------------------------------------

int16_t AddrZone(std::string_view text) { return TextValue(text); }

// For "2:280/464" the number read from "280/464" ends at the slash, giving 280. An address without
// a colon is read from its start.
int16_t AddrNet(std::string_view text) { return TextValue(After(text, ':')); }

int16_t AddrNode(std::string_view text) {
  const std::string dotted = std::string(text) + ".";
  const std::string_view node = After(dotted, '/');
  // The cut at the dot matters, because the point would otherwise be read as a fraction: "464.7"
  // would round to 465. The view refers to the local string `dotted`, which has to live until the
  // value is taken.
  return TextValue(node.substr(0, node.find('.')));
}

int16_t AddrPoint(std::string_view text) {
  const size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : TextValue(text.substr(dot + 1));
}

std::string AddrDomain(std::string_view text) {
  const size_t at = text.find('@');
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

// --- directory search ----------------------------------------------------------

std::vector<platform::FoundFile> FindFiles(std::string_view pattern, int mask) {
  return platform::FindMatching(pattern, mask);
}

// When several entries match, the first one that FindMatching lists is returned.
std::optional<platform::FoundFile> FindFile(std::string_view pattern, int mask) {
  std::vector<platform::FoundFile> found = platform::FindMatching(pattern, mask);
  if (found.empty()) return std::nullopt;
  return found.front();
}

bool FileExists(std::string_view pattern, int mask) { return FindFile(pattern, mask).has_value(); }

// --- files ---------------------------------------------------------------------

void DeleteIfExists(const std::string& name) {
  StepScope step(1401);
  if (FileExists(name, platform::kAttrFiles)) platform::DeleteFile(name);
}

void MakeEmptyFile(const std::string& name) {
  StepScope step(1402);
  platform::BinaryFile file(name, platform::BinaryFile::Mode::kCreate);
  file.Close();
}

std::string DirPath(std::string_view path) {
  // DOS names are put in upper case; host names keep their case, which matters on Linux.
  std::string out = platform::IsHostForm(path) ? std::string(path) : UpperCase(path);
  if (platform::IsHostForm(out)) {
    while (out.size() > 1 && out.back() == '/') out.pop_back();
  }
  // A non-empty result ends in a backslash, for host names too, so callers can append a file name
  // directly: "/var/mail/" becomes "/var/mail\". An empty path stays empty and leaves the bare
  // file name.
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

std::string ShownPath(std::string_view path) {
  if (!platform::IsHostForm(path)) return std::string(path);
  try {
    return platform::HostPath(path);
  } catch (const platform::RuntimeError&) {
    return std::string(path);  // a name the system could not take; shown as it is
  }
}

std::string StripSlash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

void EnsureDirectory(const std::string& path) {
  StepScope step(1403);
  const std::string name = StripSlash(path);
  // A drive or the host root has no entry of its own to find, but exists.
  if (name.empty() || FileExists(name, platform::kAttrDirectories) ||
      platform::PathExists(name)) {
    return;
  }
  // The line is logged before the attempt, so it is there even when the creation fails. LogLine
  // throws when the log cannot be written, and then no directory is made.
  LogLine("Creating " + ShownPath(path));
  step.Next(1404);
  platform::MakeDirectory(name);
}

void RenameIn(const std::string& directory, const std::string& old_name,
              const std::string& new_name) {
  StepScope step(1405);
  const std::string dir = DirPath(directory);
  // The directory is put before both names, so they must be names within it, without a path.
  platform::RenameFile(dir + old_name, dir + new_name);
}

void CopyFile(const std::string& source, const std::string& destination,
              const std::function<void(size_t)>& on_chunk) {
  StepScope step(1406);
  if (!FileExists(source, platform::kAttrFiles)) {
    LogAbortLine("Copy function: input file " + ShownPath(source) + " not found.");
    throw platform::ProgramEnd{1};
  }
  step.Next(1407);
  // The source is opened before the old destination is deleted, so a source that cannot be opened
  // leaves that destination in place.
  platform::BinaryFile in(source, platform::BinaryFile::Mode::kRead);
  DeleteIfExists(destination);
  step.Next(1408);
  platform::BinaryFile out(destination, platform::BinaryFile::Mode::kCreate);
  // The length is taken once, so bytes appended to the source during the copy are not included.
  const uint64_t length = in.Length();
  std::vector<char> buffer(kCopyChunk);
  step.Next(1409);
  for (uint64_t copied = 0; copied < length;) {
    // 20000 bytes are copied as 8192, 8192 and 3616. An empty source skips the loop, leaving
    // on_chunk uncalled.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - copied, kCopyChunk));
    in.ReadExact(buffer.data(), chunk);
    out.Write(buffer.data(), chunk);
    copied += chunk;
    // The callback is optional and receives the size of this chunk, not the running total.
    if (on_chunk) on_chunk(chunk);
  }
  step.Next(1410);
  out.Close();
  in.Close();
}

}  // namespace quasp::frame
