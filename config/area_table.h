// The in-memory area table: the areas of AREA.CFG in file order at indices
// 1..count, with the per-area counters the commands keep during a run.
// Text fields hold exactly the bytes of their record fields (blank-padded to
// their width); callers trim where they show or compare them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quasp::config {

inline constexpr size_t kAreaRecordSize = 102;
inline constexpr size_t kAreaTextRecordSize = 80;
inline constexpr size_t kAreaQspEntrySize = kAreaRecordSize + kAreaTextRecordSize;

struct AreaRecord {
  std::string AreaTag;     // 40, upper case
  std::string AreaDesc;    // 40
  int16_t UplinkZone = 0, UplinkNet = 0, UplinkNode = 0, UplinkPoint = 0;
  int16_t AkaZone = 0, AkaNet = 0, AkaNode = 0, AkaPoint = 0;
  int16_t BaseNumber = 0;
  int16_t MsgsToKeep = 0;
  int16_t SeenByFlag = 0;  // -1 when SEEN-BY lines are wanted
  // The area text record.
  std::string AreaOrigin;  // 60
  std::string AreaTear;    // 20
};

// 102 bytes of the area record, 80 of the text record.
std::string EncodeAreaRecord(const AreaRecord& area);
std::string EncodeAreaTextRecord(const AreaRecord& area);
// `bytes` holds at least 182 bytes: the area record then the text record.
AreaRecord DecodeAreaEntry(const char* bytes);
// A record with every field at its empty value (texts all blanks).
AreaRecord BlankArea();

struct AreaTable {
  int slots = 0;             // capacity: areas 1..slots
  int count = 0;             // areas loaded or created: 1..count
  int areas_in_use = 0;      // areas in AREA.QSP when it was loaded
  int highest_base = 0;      // largest BaseNumber
  std::vector<AreaRecord> areas;      // 0..slots, 0 never an area
  std::vector<int16_t> tossed;        // per area, this run
  std::vector<int16_t> scanned;       // per area, this run
  std::vector<int16_t> needs_linking; // per area, -1 = yes
  // Bumped whenever the areas are replaced as a whole (allocated, loaded,
  // compiled), so a lookup that caches indices knows to start again.
  uint32_t generation = 0;

  // Sizes every per-area vector to 0..slots.
  void Allocate(int area_slots);
};

AreaTable& Areas();

}  // namespace quasp::config
