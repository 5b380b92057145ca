/*
 * Keeps a text table of stamps by key, used to tell whether a source has changed since it was
 * recorded and whether a compiled copy still has its recorded checksum. Nothing is cached: a
 * lookup parses the whole table again, and a write reads it, merges the new records and replaces
 * the file. Checksums use the same records, so both kinds share one path.
 */
#include "config/source_stamps.h"

#include <array>
#include <map>
#include <sstream>

#include "frame/location_codes.h"
#include "platform/binary_file.h"

namespace quasp::config {
namespace {

// One line a record: key, exists (0/1), size, seconds, nanoseconds.
std::map<std::string, platform::FileStamp> ReadAll() {
  std::map<std::string, platform::FileStamp> records;
  if (!platform::PathExists(kStampsFile)) return records;
  // Never waits: a FIFO in its place is refused.
  platform::BinaryFile file(kStampsFile, platform::BinaryFile::Mode::kReadRegular);
  std::istringstream in(file.ReadString(file.Length()));
  file.Close();
  for (std::string line; std::getline(in, line);) {
    // Splitting at white space also drops the CR that getline leaves, and means a key must not
    // contain blanks. A line that does not parse is skipped, so the next write loses it.
    std::istringstream fields(line);
    std::string key;
    int exists = 0;
    platform::FileStamp s;
    if (fields >> key >> exists >> s.size >> s.mtime_seconds >> s.mtime_nanoseconds) {
      s.exists = exists != 0;
      records[key] = s;
    }
  }
  return records;
}

}  // namespace

std::optional<platform::FileStamp> RecordedStamp(const std::string& key) {
  std::map<std::string, platform::FileStamp> records = ReadAll();
  auto it = records.find(key);
  if (it == records.end()) return std::nullopt;
  return it->second;
}

void RecordStamp(const std::string& key, const platform::FileStamp& stamp) {
  RecordStamps({{key, stamp}});
}

void RecordStamps(const std::vector<std::pair<std::string, platform::FileStamp>>& changed) {
  frame::StepScope step(2340);
  // Read first, because the file is replaced whole and the records of other keys must survive.
  std::map<std::string, platform::FileStamp> records = ReadAll();
  for (const auto& [key, stamp] : changed) records[key] = stamp;
  std::string text;
  for (const auto& [k, s] : records) {
    text += k + " " + (s.exists ? "1" : "0") + " " + std::to_string(s.size) + " " +
            std::to_string(s.mtime_seconds) + " " + std::to_string(s.mtime_nanoseconds) + "\r\n";
  }
  platform::ReplaceWholeFile(kStampsFile, text);
}

bool SameStamp(const platform::FileStamp& a, const platform::FileStamp& b) {
  // When either file is missing, size and times mean nothing and are not compared.
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
         a.mtime_nanoseconds == b.mtime_nanoseconds;
}

bool Unchanged(const std::string& key, const std::string& file) {
  std::optional<platform::FileStamp> recorded = RecordedStamp(key);
  // A key without a record counts as changed.
  return recorded && SameStamp(*recorded, platform::StampOf(file));
}

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // One step per bit, lowest first: 128 is shifted down to 1 in seven steps, and the eighth
    // makes its entry 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  // Starting from all ones makes leading zero bytes count; from 0 they would leave `c` at 0. For
  // empty input the final inversion gives 0.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

platform::FileStamp ChecksumRecord(uint32_t crc) {
  platform::FileStamp record;
  record.exists = true;
  record.size = crc;
  return record;
}

CompiledCopy ReadCompiledCopy(const std::string& file, const std::string& sum_key) {
  frame::StepScope step(2341);
  CompiledCopy copy;
  if (!platform::PathExists(file)) return copy;
  platform::BinaryFile reader(file, platform::BinaryFile::Mode::kReadRegular);
  copy.bytes = reader.ReadString(reader.Length());
  reader.Close();
  std::optional<platform::FileStamp> sum = RecordedStamp(sum_key);
  if (!sum) {
    copy.check = CopyCheck::kUnrecorded;
  } else {
    // `bytes` is filled whatever the verdict, so callers must look at `check` before using it.
    copy.check =
        sum->exists && sum->size == Crc32(copy.bytes) ? CopyCheck::kSound : CopyCheck::kDamaged;
  }
  return copy;
}

}  // namespace quasp::config
