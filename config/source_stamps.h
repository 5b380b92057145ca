// STAMPS.QSP: the size and nanosecond modification time of each source a
// compiled or derived file was made from. The DOS stamps inside QUASP.QSP
// and AREA.QSP have a two-second grain; these tell apart two edits within
// one second, and a GoldED area file that a stopped run did not rewrite.
#pragma once

#include <optional>
#include <string>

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

// The stamp recorded under `key`; none when nothing is.
std::optional<platform::FileStamp> RecordedStamp(const std::string& key);
// Records `stamp` under `key` (STAMPS.QSP replaced whole). A missing file is
// recorded as such.
void RecordStamp(const std::string& key, const platform::FileStamp& stamp);
// Same size and modification time (both missing counts as the same).
bool SameStamp(const platform::FileStamp& a, const platform::FileStamp& b);
// Whether `file` now has the stamp recorded under `key`.
bool Unchanged(const std::string& key, const std::string& file);

}  // namespace quasp::config
