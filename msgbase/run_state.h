// The state carried from one run to the next, in the working directory:
// HIGHWATR.QSP (high-water mark per base), LINK.LOG (areas that need
// reply-linking) and AREASTAT.QSP (echomail statistics per base), and the
// per-base tables they fill, indexed by base number 0..999; and the files
// by which an interrupted toss tells the next run it is unfinished.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quasp::config {
class AreaTable;
}

namespace quasp::msgbase {

inline constexpr int kHighestBaseNumber = 999;
inline constexpr int kBaseTableSize = kHighestBaseNumber + 1;

// The tosser's checkpoint, and the mark of a group of packets not yet
// committed. While either exists a toss is unfinished: the next toss claims
// the records its bases gained after the marks the checkpoint keeps, so
// nothing may renumber those records meanwhile.
inline constexpr const char* kResumeFileName = "RESUME.QSP";
inline constexpr const char* kCommitFileName = "COMMIT.QSP";

// The areas that need reply-linking, a tag a line.
inline constexpr const char* kLinkLogName = "LINK.LOG";

// Whether an interrupted toss left RESUME.QSP or COMMIT.QSP behind.
bool TossUnfinished();

// HIGHWATR.QSP: 999 signed 16-bit words, the mark of base b at 2 * (b - 1).
inline constexpr size_t kHighWaterFileSize = 2 * kHighestBaseNumber;

// AREASTAT.QSP: start day, month, year (16-bit each), then one 32-byte record
// per base number from 0 to the highest base number.
inline constexpr size_t kStatsHeaderSize = 6;
inline constexpr size_t kStatsRecordSize = 32;

struct StatsRecord {
  int16_t toss_day = 0;  // date of the last toss into the base, 0 if none
  int16_t toss_month = 0;
  int16_t toss_year = 0;
  int32_t toss_count = 0;  // messages tossed into the base
  int32_t scan_count = 0;  // messages exported from the base
  int32_t dupe_count = 0;  // duplicates detected for the base
};

// 32 bytes: the three date words, the three counts, 14 reserved zero bytes.
std::string EncodeStatsRecord(const StatsRecord& record);
StatsRecord DecodeStatsRecord(std::span<const char, kStatsRecordSize> bytes);

struct StatsStartDate {
  int16_t day = 0, month = 0, year = 0;
};

// The tables a run carries from command to command, indexed by base number
// 0..999.
struct RunTables {
  std::vector<int16_t> marks = std::vector<int16_t>(kBaseTableSize, 0);  // high-water marks
  std::vector<StatsRecord> stats = std::vector<StatsRecord>(kBaseTableSize);
  StatsStartDate stats_start;  // the day the statistics were started
};

// Marks 1..999 from HIGHWATR.QSP when it exists; otherwise they stay as they are.
void LoadHighWater(std::vector<int16_t>& marks);
// Writes marks 1..999 (to a temporary name, renamed into place).
void SaveHighWater(const std::vector<int16_t>& marks);

// Clears every needs-linking flag of `table`, then sets the flag of each area
// named by a line of LINK.LOG; lines that name no area are dropped.
void LoadLinkList(config::AreaTable& table);
// Writes the tags of the flagged areas in table order; LINK.LOG is deleted
// when no area is flagged.
void SaveLinkList(const config::AreaTable& table);

// Reads AREASTAT.QSP into `run`; a missing or empty file starts the
// statistics today. When the file holds fewer records than bases 0..highest
// base number of `areas` it is written again at once, so that every base has
// its record.
void LoadAreaStats(RunTables& run, const config::AreaTable& areas);
// Writes the start date and records 0..highest base number (to a temporary
// name, renamed into place).
void SaveAreaStats(const RunTables& run, const config::AreaTable& areas);

}  // namespace quasp::msgbase
