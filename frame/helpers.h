// Small routines shared by the whole program: number and date texts, fixed
// fields of the binary formats, FidoNet address parts, directory search and
// file helpers. Texts are raw CP437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::frame {

// Numbers and text.
std::string IntText(int16_t value);
std::string LongText(int32_t value);
std::string TwoDigits(int32_t value);       // last two of "00" + IntText
// The number at the start of the text (leading blanks, sign, digits,
// fraction, an exponent after E or D; 0 when there is none), rounded half to
// even; what follows the number is ignored. Values beyond the type's range saturate at its limits.
int16_t TextValue(std::string_view text);
int32_t LongTextValue(std::string_view text);  // the same, 32-bit
bool YesNo(std::string_view text);          // exactly "YES" in any case

std::string UpperCase(std::string_view text);
void MakeUpperCase(std::string& text);  // the same, in place
// Control characters (below 0x20, and 0x7F) replaced by "?": for texts from
// outside that go into a line of a text file other programs read.
std::string WithoutControls(std::string_view text);
std::string RightTrim(std::string_view text);       // trailing blanks removed
std::string Trim(std::string_view text);            // blanks at both ends

// Fixed fields.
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
std::string StripSoftReturns(std::string_view text);
std::string StripLineFeeds(std::string_view text);

// Dates.
std::string MonthName(int month);           // "???" outside 1..12
std::string DayName();                      // today: "Sun".."Sat"
std::string DateText();                     // today: 07-Mar-1999
// Logical shifts; a count of 32 or more gives 0, a count below 1 the value.
uint32_t ShiftRight32(uint32_t value, int count);
uint32_t ShiftLeft32(uint32_t value, int count);
// Now as a 32-bit DOS packed date and time.
uint32_t DosPackedNow();

// Addresses.
int16_t AddrZone(std::string_view text);
int16_t AddrNet(std::string_view text);
int16_t AddrNode(std::string_view text);
int16_t AddrPoint(std::string_view text);
std::string AddrDomain(std::string_view text);

// Directory search. Each search returns its whole list, taken when it is
// called, so a loop over one may delete, create or look up files freely.
// Names are upper case; mask 7 lists regular files, 16 also directories.
std::vector<platform::FoundFile> FindFiles(std::string_view pattern, int mask);
// The first entry `FindFiles` would list; nothing when there is none.
std::optional<platform::FoundFile> FindFile(std::string_view pattern, int mask);
bool FileExists(std::string_view pattern, int mask);

void DeleteIfExists(const std::string& name);
void MakeEmptyFile(const std::string& name);
// The path form of a directory setting: upper case and a trailing "\". A
// Linux path (beginning with "/") keeps the case it was typed in, so the
// directories it names are found and created as typed.
std::string DirPath(std::string_view path);
// A path as log lines and error reports show it: a Linux-form path as the
// host path (real case, "/" separators), which can be pasted into a shell;
// a DOS-form path as it is.
std::string ShownPath(std::string_view path);
std::string StripSlash(std::string_view path);
// Creates the last level of `path` unless an entry of that name exists (a
// file counts); logs "Creating " + path to the log only.
void EnsureDirectory(const std::string& path);
void RenameIn(const std::string& directory, const std::string& old_name,
              const std::string& new_name);
// Byte-for-byte copy in chunks of at most 8192 bytes; a missing source logs
// "Copy function: input file ... not found." and ends the program
// (ProgramEnd{1}). `on_chunk`, when given, hears the size of every chunk.
void CopyFile(const std::string& source, const std::string& destination,
              const std::function<void(size_t)>& on_chunk = {});


}  // namespace quasp::frame
