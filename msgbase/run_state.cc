// The run-state files. HIGHWATR.QSP and AREASTAT.QSP are rewritten whole, so
// they are written beside the real name and renamed over it: a run stopped
// halfway leaves the previous file, never a short one.
#include "msgbase/run_state.h"

#include <algorithm>

#include "config/area_table.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace quasp::msgbase {

using platform::BinaryFile;
using platform::Step;

namespace {

constexpr const char* kHighWaterName = "HIGHWATR.QSP";
constexpr const char* kStatsName = "AREASTAT.QSP";

// Offsets of the statistics record.
constexpr size_t kDayOffset = 0, kMonthOffset = 2, kYearOffset = 4;
constexpr size_t kTossOffset = 6, kScanOffset = 10, kDupeOffset = 14;
constexpr size_t kReservedOffset = 18, kReservedSize = 14;
static_assert(kReservedOffset + kReservedSize == kStatsRecordSize);

// Records 0..highest base number; the table stops at base 999.
int StatsRecordsWanted(const config::AreaTable& areas) {
  return std::clamp(areas.highest_base(), 0, kHighestBaseNumber) + 1;
}

}  // namespace

std::string EncodeStatsRecord(const StatsRecord& record) {
  std::string out;
  out.reserve(kStatsRecordSize);
  platform::PutInt16(&out, record.toss_day);
  platform::PutInt16(&out, record.toss_month);
  platform::PutInt16(&out, record.toss_year);
  platform::PutInt32(&out, record.toss_count);
  platform::PutInt32(&out, record.scan_count);
  platform::PutInt32(&out, record.dupe_count);
  out.append(kReservedSize, '\0');
  return out;
}

StatsRecord DecodeStatsRecord(std::span<const char, kStatsRecordSize> span) {
  const char* bytes = span.data();
  using platform::DecodeInt16;
  using platform::DecodeInt32;
  StatsRecord record;
  record.toss_day = DecodeInt16(bytes + kDayOffset);
  record.toss_month = DecodeInt16(bytes + kMonthOffset);
  record.toss_year = DecodeInt16(bytes + kYearOffset);
  record.toss_count = DecodeInt32(bytes + kTossOffset);
  record.scan_count = DecodeInt32(bytes + kScanOffset);
  record.dupe_count = DecodeInt32(bytes + kDupeOffset);
  return record;
}

bool TossUnfinished() {
  return platform::PathExists(kResumeFileName) || platform::PathExists(kCommitFileName);
}

void LoadHighWater(std::vector<int16_t>& marks) {
  frame::StepScope step(6501);
  if (!frame::FileExists(kHighWaterName, platform::kAttrFiles)) return;
  BinaryFile file(kHighWaterName, BinaryFile::Mode::kRead);
  const uint64_t length = file.Length();
  const std::string words = file.ReadString(std::min<uint64_t>(length, kHighWaterFileSize + 1));
  file.Close();
  // The file is only ever replaced whole: another size is damage, and a
  // mark read from it could skip mail. Without marks every base is scanned
  // from its first message, which sends nothing twice (sent mail is marked
  // in its header).
  if (length != kHighWaterFileSize) {
    frame::LogAndShow("? " + std::string(kHighWaterName) + " is damaged (" +
                      std::to_string(length) +
                      " bytes): every base is scanned from its first message.");
    std::fill(marks.begin(), marks.end(), 0);
    return;
  }
  for (int b = 1; b <= kHighestBaseNumber; ++b) {
    marks[b] = platform::DecodeInt16(words.data() + 2 * (b - 1));
  }
}

void SaveHighWater(const std::vector<int16_t>& marks) {
  frame::StepScope step(6502);
  std::string words;
  words.reserve(kHighWaterFileSize);
  for (int b = 1; b <= kHighestBaseNumber; ++b) platform::PutInt16(&words, marks[b]);
  step.Next(6503);
  platform::ReplaceWholeFile(kHighWaterName, words);
}

void LoadLinkList(config::AreaTable& table) {
  frame::StepScope step(6504);
  std::fill(table.needs_linking.begin(), table.needs_linking.end(), false);
  if (!frame::FileExists(kLinkLogName, platform::kAttrFiles)) return;
  platform::TextReader reader(kLinkLogName);
  std::string line;
  while (reader.ReadLine(&line)) {
    const int area = table.Find(line);
    if (area != 0) table.needs_linking[area] = true;
  }
  reader.Close();
}

void SaveLinkList(const config::AreaTable& table) {
  frame::StepScope step(6505);
  std::string text;
  // A run that failed before the list was loaded (in the bundling at
  // start-up) leaves the file as it found it.
  if (table.needs_linking.size() <= static_cast<size_t>(table.count())) return;
  for (int i = 1; i <= table.count(); ++i) {
    if (!table.needs_linking[i]) continue;
    text += table.area(i).AreaTag + "\r\n";
  }
  // The file exists only while some area still needs linking. It is saved
  // on the way out of a failed run too, often because the disk is full:
  // replaced whole, the list on disk is never cut short.
  if (text.empty()) {
    frame::DeleteIfExists(kLinkLogName);
  } else {
    platform::ReplaceWholeFile(kLinkLogName, text);
    platform::SyncDirectoryOf(kLinkLogName);
  }
}

void LoadAreaStats(RunTables& run, const config::AreaTable& areas) {
  frame::StepScope step(6506);
  StatsStartDate& start = run.stats_start;
  std::vector<StatsRecord>& records = run.stats;
  int n = 0;
  std::string bytes;
  if (frame::FileExists(kStatsName, platform::kAttrFiles)) {
    BinaryFile file(kStatsName, BinaryFile::Mode::kRead);
    bytes = file.ReadString(file.Length());
    file.Close();
  }
  // The file is only ever replaced whole: a length that is no header and
  // whole records is damage. Its records cannot be trusted; it is kept aside
  // for the sysop and the statistics start again.
  const bool whole =
      bytes.size() >= kStatsHeaderSize && (bytes.size() - kStatsHeaderSize) % kStatsRecordSize == 0;
  if (!bytes.empty() && !whole) {
    step.Next(6510);
    frame::LogAndShow("? " + std::string(kStatsName) + " is damaged (" +
                      std::to_string(bytes.size()) +
                      " bytes): kept as AREASTAT.BAD; the statistics start again.");
    platform::ReplaceWholeFile("AREASTAT.BAD", bytes);
    bytes.clear();
  }
  // A file too short for its header is treated as a new one, not read as a
  // start date of zeros.
  if (bytes.size() < kStatsHeaderSize) {
    const platform::LocalTime now = platform::Now();
    start = {static_cast<int16_t>(now.day), static_cast<int16_t>(now.month),
             static_cast<int16_t>(now.year)};
  } else {
    start.day = platform::DecodeInt16(bytes.data());
    start.month = platform::DecodeInt16(bytes.data() + 2);
    start.year = platform::DecodeInt16(bytes.data() + 4);
    n = static_cast<int>(
        std::min<size_t>((bytes.size() - kStatsHeaderSize) / kStatsRecordSize, kBaseTableSize));
    for (int b = 0; b < n; ++b) {
      records[b] = DecodeStatsRecord(
          platform::FixedSpan<kStatsRecordSize>(bytes, kStatsHeaderSize + kStatsRecordSize * b));
    }
  }
  // Compared with the number of records, not with the highest base number
  // itself: otherwise the highest base would never get its record.
  step.Next(6507);
  if (n < StatsRecordsWanted(areas)) SaveAreaStats(run, areas);
}

void SaveAreaStats(const RunTables& run, const config::AreaTable& areas) {
  frame::StepScope step(6508);
  const StatsStartDate& start = run.stats_start;
  const std::vector<StatsRecord>& records = run.stats;
  const int wanted = StatsRecordsWanted(areas);
  std::string bytes;
  bytes.reserve(kStatsHeaderSize + kStatsRecordSize * wanted);
  platform::PutInt16(&bytes, start.day);
  platform::PutInt16(&bytes, start.month);
  platform::PutInt16(&bytes, start.year);
  for (int b = 0; b < wanted; ++b) bytes += EncodeStatsRecord(records[b]);
  step.Next(6509);
  platform::ReplaceWholeFile(kStatsName, bytes);
}

}  // namespace quasp::msgbase
