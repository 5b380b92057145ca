/*
 * Moves the node's tables out to a file and back in three steps that must run in order:
 * WriteTables, ReleaseTables, ReadTables. The file stores the length of the dupe index but no
 * count of areas or bases, so ReleaseTables notes those in members and ReadTables sizes its loops
 * by them. The field order in WriteTables and ReadTables must therefore change together.
 */
#include "node/swap_tables.h"

#include <string>
#include <vector>

#include "platform/coding.h"

namespace quasp::node {

using platform::BinaryFile;

namespace {

constexpr uint16_t kLongIndexMark = 0xFFFF;

void WriteIndex(BinaryFile& out, const std::string& index) {
  std::string bytes;
  // A size of exactly 65535 takes the long form as well, since in two bytes it would look like the
  // mark.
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

void SwapTables::WriteTables(BinaryFile& out) {
  const config::AreaTable& table = areas_;
  const std::vector<msgbase::StatsRecord>& stats = run_.stats;
  WriteIndex(out, dupes_.Index());
  // Entry 0 is written too, so entry i sits at i times the entry size after the index.
  for (int i = 0; i <= table.count(); ++i) {
    std::string entry =
        config::EncodeAreaRecord(table.area(i)) + config::EncodeAreaTextRecord(table.area(i));
    platform::PutFixed32(&entry, static_cast<uint32_t>(table.tossed[i]));
    platform::PutFixed32(&entry, static_cast<uint32_t>(table.scanned[i]));
    platform::PutFixed16(&entry, table.needs_linking[i] ? 0xFFFF : 0);  // -1: yes
    out.Write(entry);
  }
  // The bound is inclusive: a highest base of 5 writes six records, 0 to 5.
  for (int b = 0; b <= table.highest_base() && b < static_cast<int>(stats.size()); ++b) {
    out.Write(msgbase::EncodeStatsRecord(stats[b]));
  }
}

void SwapTables::ReleaseTables() {
  // The counts must be taken before Release empties the table they come from.
  count_ = areas_.count();
  in_use_ = areas_.areas_in_use;
  highest_ = areas_.highest_base();
  dupes_.ReleaseIndex();
  areas_.Release();
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<msgbase::StatsRecord>().swap(run_.stats);
}

void SwapTables::ReadTables(BinaryFile& in) {
  config::AreaTable& table = areas_;
  // Allocate clears the counts; they are not part of the swapped tables.
  table.Allocate(table.slots);
  table.areas_in_use = in_use_;
  std::vector<msgbase::StatsRecord>& stats = run_.stats;
  // The vector returns at its full size, but only bases up to highest_ are read from the file;
  // those above it stay at their defaults.
  stats.assign(msgbase::kBaseTableSize, msgbase::StatsRecord{});

  dupes_.Index() = ReadIndex(in);
  // The 10 extra bytes are the two 32-bit counters and the 16-bit flag that WriteTables appends to
  // each entry.
  std::string entry(config::kAreaQspEntrySize + 10, '\0');
  for (int i = 0; i <= count_; ++i) {
    in.ReadExact(entry.data(), entry.size());
    // Entry 0 is never an area: its record is read past, not added.
    if (i > 0)
      table.Add(config::DecodeAreaEntry(platform::FixedSpan<config::kAreaQspEntrySize>(entry)));
    const char* words = entry.data() + config::kAreaQspEntrySize;
    // Read as signed, which undoes the cast to unsigned in WriteTables, so a negative counter
    // would survive the trip.
    table.tossed[i] = platform::DecodeInt32(words);
    table.scanned[i] = platform::DecodeInt32(words + 4);
    table.needs_linking[i] = platform::DecodeInt16(words + 8) != 0;
  }
  char record[msgbase::kStatsRecordSize];
  for (int b = 0; b <= highest_ && b < static_cast<int>(stats.size()); ++b) {
    in.ReadExact(record, sizeof record);
    stats[b] = msgbase::DecodeStatsRecord(record);
  }
}

}  // namespace quasp::node
