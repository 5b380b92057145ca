/*
 * Keeps file stamps as text lines in STAMPS.QSP and compares them with the files as they are now.
 * Nothing is cached: a lookup parses the whole file, and recording a stamp parses it, changes one
 * entry and writes everything back.
 */
#include "config/source_stamps.h"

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
  platform::BinaryFile file(kStampsFile, platform::BinaryFile::Mode::kRead);
  std::istringstream in(file.ReadString(file.Length()));
  file.Close();
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    int exists = 0;
    platform::FileStamp s;
    // A line with a missing or unreadable field is dropped. Fields end at white space, so a key
    // must not contain blanks; the CR left by getline does no harm after the last number.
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
  frame::StepScope step(2340);
  std::map<std::string, platform::FileStamp> records = ReadAll();
  // The other keys keep their records, since the file is rewritten from the full map.
  records[key] = stamp;
  std::string text;
  for (const auto& [k, s] : records) {
    text += k + " " + (s.exists ? "1" : "0") + " " + std::to_string(s.size) + " " +
            std::to_string(s.mtime_seconds) + " " + std::to_string(s.mtime_nanoseconds) + "\r\n";
  }
  platform::ReplaceWholeFile(kStampsFile, text);
}

bool SameStamp(const platform::FileStamp& a, const platform::FileStamp& b) {
  // When either file is missing, size and times are not compared.
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
         a.mtime_nanoseconds == b.mtime_nanoseconds;
}

bool Unchanged(const std::string& key, const std::string& file) {
  std::optional<platform::FileStamp> recorded = RecordedStamp(key);
  // Without a record the answer is false, even when the file itself is missing.
  return recorded && SameStamp(*recorded, platform::StampOf(file));
}

}  // namespace quasp::config
