// STAMPS.QSP: the size and nanosecond modification time of each source a
// compiled or derived file was made from. The DOS stamps inside QUASP.QSP
// and AREA.QSP have a two-second grain; these tell apart two edits within
// one second, and a GoldED area file that a stopped run did not rewrite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace quasp::config {

inline constexpr const char* kStampsFile = "STAMPS.QSP";

// Keys of the records. The "2" marks a compiled copy whose sources passed
// the checks of addresses and fields as they are made now; a copy recorded
// under the keys without it was compiled when 2:280/55x55 still passed as
// 2:280/55, so it is compiled (and its sources checked) once more.
inline constexpr const char* kAreaQspSource = "AREA.QSP2<AREA.CFG";
inline constexpr const char* kQuaspQspSource = "QUASP.QSP2<QUASP.CFG";
inline constexpr const char* kQuaspQspGolded = "QUASP.QSP2<GOLDED";
// The AREA.CFG stamp that the GoldED area file was last written from.
inline constexpr const char* kAreaFileSource = "AREAFILE<AREA.CFG";
// The CRC-32 of each compiled copy as it was written. Their layouts are
// fixed (AREA.QSP's length gives its area count), so the checksum is kept
// here rather than in the files.
inline constexpr const char* kQuaspQspSum = "QUASP.QSP#CRC32";
inline constexpr const char* kAreaQspSum = "AREA.QSP#CRC32";

// The stamp recorded under `key`; none when nothing is.
std::optional<platform::FileStamp> RecordedStamp(const std::string& key);
// Records `stamp` under `key` (STAMPS.QSP replaced whole). A missing file is
// recorded as such.
void RecordStamp(const std::string& key, const platform::FileStamp& stamp);
// Records every (key, stamp) in one replacement of STAMPS.QSP, so a compiled
// copy's source stamps and its checksum never disagree after a stop.
void RecordStamps(const std::vector<std::pair<std::string, platform::FileStamp>>& records);
// Same size and modification time (both missing counts as the same).
bool SameStamp(const platform::FileStamp& a, const platform::FileStamp& b);
// Whether `file` now has the stamp recorded under `key`.
bool Unchanged(const std::string& key, const std::string& file);

// CRC-32 (the polynomial of zip and Ethernet) of `bytes`.
uint32_t Crc32(std::string_view bytes);
// A checksum as a record of STAMPS.QSP: "key 1 <crc> 0 0", the form every
// record has, so the records of other keys are kept when one is written.
platform::FileStamp ChecksumRecord(uint32_t crc);

// What a compiled copy holds against the checksum recorded for it.
enum class CopyCheck {
  kMissing,     // no such file: compiled as on a first run
  kUnrecorded,  // no checksum recorded (written before they were kept)
  kSound,       // the bytes have the recorded checksum
  kDamaged,     // they do not: a bit flipped, cut short, written over
};
struct CompiledCopy {
  CopyCheck check = CopyCheck::kMissing;
  std::string bytes;  // the whole file, when it exists
};
// Reads all of `file` and checks it against the checksum under `sum_key`.
// Only a regular file is read: anything else (a FIFO, a device, a
// directory) is RuntimeError 75, raised without waiting.
CompiledCopy ReadCompiledCopy(const std::string& file, const std::string& sum_key);

}  // namespace quasp::config
