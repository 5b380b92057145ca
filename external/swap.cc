// The swap around external programs. On Linux the memory it frees is small,
// but the file is a documented one and is written and read exactly as laid
// out; the tables really are released and re-created, so nothing may rely on
// them while the external program runs.
#include "external/swap.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "dupes/dupe_database.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::external {

using frame::Step;
using platform::BinaryFile;

namespace {

constexpr uint16_t kLongIndexMark = 0xFFFF;

int64_t memory_before_swap = 0;

template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

void WriteIndex(BinaryFile& out, const std::string& index) {
  std::string bytes;
  if (index.size() < kLongIndexMark) {
    platform::PutFixed16(&bytes, static_cast<uint16_t>(index.size()));
  } else {
    platform::PutFixed16(&bytes, kLongIndexMark);
    platform::PutFixed32(&bytes, static_cast<uint32_t>(index.size()));
  }
  out.Write(bytes);
  out.Write(index);
}

std::string ReadIndex(BinaryFile& in) {
  char word[4];
  in.ReadExact(word, 2);
  size_t n = platform::DecodeFixed16(word);
  if (n == kLongIndexMark) {
    in.ReadExact(word, 4);
    n = platform::DecodeFixed32(word);
  }
  std::string index(n, '\0');
  in.ReadExact(index.data(), n);
  return index;
}

}  // namespace

void SwapOut() {
  frame::StepScope step(5420);
  memory_before_swap = platform::FreeMemory();
  frame::ShowText("\xFE Swapping ... ", 15);

  step.Next(5421);
  config::AreaTable& table = config::Areas();
  std::vector<msgbase::StatsRecord>& stats = msgbase::AreaStats();
  BinaryFile out(kSwapFileName, BinaryFile::Mode::kCreate);
  WriteIndex(out, dupes::DupeIndex());
  for (int i = 0; i <= table.count(); ++i) {
    std::string entry = config::EncodeAreaRecord(table.area(i)) +
                        config::EncodeAreaTextRecord(table.area(i));
    platform::PutFixed32(&entry, static_cast<uint32_t>(table.tossed[i]));
    platform::PutFixed32(&entry, static_cast<uint32_t>(table.scanned[i]));
    platform::PutFixed16(&entry, table.needs_linking[i] ? 0xFFFF : 0);  // -1: yes
    out.Write(entry);
  }
  for (int b = 0; b <= table.highest_base() && b < static_cast<int>(stats.size()); ++b) {
    out.Write(msgbase::EncodeStatsRecord(stats[b]));
  }
  out.Close();

  step.Next(5422);
  dupes::ReleaseDupeIndex();
  table.Release();
  Release(stats);
  int64_t now = platform::FreeMemory();
  // Free memory moves with everything else the system runs; what the swap
  // gave back is never less than nothing.
  frame::ShowLine(std::to_string(std::max<int64_t>(0, now - memory_before_swap)) + " bytes swapped; " +
                      std::to_string(now) + " bytes available in shell.",
                  15);
}

void SwapIn() {
  frame::StepScope step(5423);
  config::AreaTable& table = config::Areas();
  // Allocate clears the counts; they are not part of the swapped tables.
  const int count = table.count(), in_use = table.areas_in_use, highest = table.highest_base();
  table.Allocate(table.slots);
  table.areas_in_use = in_use;
  std::vector<msgbase::StatsRecord>& stats = msgbase::AreaStats();
  stats.assign(msgbase::kBaseTableSize, msgbase::StatsRecord{});

  step.Next(5424);
  BinaryFile in(kSwapFileName, BinaryFile::Mode::kRead);
  dupes::DupeIndex() = ReadIndex(in);
  std::string entry(config::kAreaQspEntrySize + 10, '\0');
  for (int i = 0; i <= count; ++i) {
    in.ReadExact(entry.data(), entry.size());
    // Entry 0 is never an area: its record is read past, not added.
    if (i > 0) table.Add(config::DecodeAreaEntry(platform::FixedSpan<config::kAreaQspEntrySize>(entry)));
    const char* words = entry.data() + config::kAreaQspEntrySize;
    table.tossed[i] = platform::DecodeInt32(words);
    table.scanned[i] = platform::DecodeInt32(words + 4);
    table.needs_linking[i] = platform::DecodeInt16(words + 8) != 0;
  }
  char record[msgbase::kStatsRecordSize];
  for (int b = 0; b <= highest && b < static_cast<int>(stats.size()); ++b) {
    in.ReadExact(record, sizeof record);
    stats[b] = msgbase::DecodeStatsRecord(record);
  }
  in.Close();
  step.Next(5425);
  platform::DeleteFile(kSwapFileName);
}

}  // namespace quasp::external
