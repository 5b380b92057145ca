// The in-memory area table: the areas of AREA.CFG in file order at indices
// 1..count, with the per-area counters the commands keep during a run.
// Text fields hold their values without the blanks their record fields are
// padded with (the encoder pads them).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fido/address.h"

namespace quasp::config {

inline constexpr size_t kAreaRecordSize = 102;
inline constexpr size_t kAreaTextRecordSize = 80;
inline constexpr size_t kAreaQspEntrySize = kAreaRecordSize + kAreaTextRecordSize;

struct AreaRecord {
  std::string AreaTag;   // at most 40, upper case
  std::string AreaDesc;  // at most 40
  fido::Address Uplink;  // no domain
  fido::Address Aka;     // the local address; no domain
  int16_t BaseNumber = 0;
  int16_t MsgsToKeep = 0;
  bool KeepSeenBy = false;  // SEEN-BY lines are stored (-1 in the record, else 0)
  // The area text record.
  std::string AreaOrigin;  // at most 60
  std::string AreaTear;    // at most 20
};

// 102 bytes of the area record, 80 of the text record.
std::string EncodeAreaRecord(const AreaRecord& area);
std::string EncodeAreaTextRecord(const AreaRecord& area);
// `bytes` holds at least 182 bytes: the area record then the text record.
AreaRecord DecodeAreaEntry(std::span<const char, kAreaQspEntrySize> bytes);
// A record with every field at its empty value.
inline AreaRecord BlankArea() { return AreaRecord{}; }

// Field widths of the area records.
inline constexpr size_t kAreaDescWidth = 40;
inline constexpr size_t kAreaOriginWidth = 60;
inline constexpr size_t kAreaTearWidth = 20;

// `text` as a record field of `width` holds it in memory: cut to the width,
// without trailing blanks.
std::string FieldText(std::string_view text, size_t width);

// The widest tag an area record holds.
inline constexpr size_t kAreaTagWidth = 40;
// A tag as the table keeps it: blanks at both ends removed, upper case. The
// compile of AREA.CFG and the lookup of a packet's tag both go through it,
// so "fido.test" and " FIDO.TEST" are the area FIDO.TEST.
std::string NormalTag(std::string_view tag);

// The areas at 1..count() (index 0 is never an area) and the per-area
// counters of this run. The lookup by tag is kept up to date by the methods
// that change the areas, so records are only read from outside.
class AreaTable {
 public:
  int slots = 0;                    // capacity: areas 1..slots
  int areas_in_use = 0;             // areas in AREA.QSP when it was loaded
  std::vector<int32_t> tossed;      // per area, this run
  std::vector<int32_t> scanned;     // per area, this run
  std::vector<bool> needs_linking;  // per area

  // Sizes every per-area vector to 0..slots and empties the table.
  void Allocate(int area_slots);
  // Forgets the areas (the slots and counters stay).
  void Clear();
  // Appends `area` as area count() + 1 and returns its index. The caller
  // makes sure a slot is free (count() < slots).
  int Add(const AreaRecord& area);
  // Frees the records and counters while an external program runs;
  // Allocate gives them back.
  void Release();

  // The first area whose tag equals `tag` cut to 40 characters, trailing
  // blanks not counted, 0 when there is none.
  int Find(std::string_view tag) const;

  int count() const { return count_; }
  int highest_base() const { return highest_base_; }  // largest BaseNumber
  const AreaRecord& area(int index) const { return areas_[index]; }
  // Areas 1..count() in table order, with the unused entry 0 in front.
  const std::vector<AreaRecord>& records() const { return areas_; }

 private:
  int count_ = 0;
  int highest_base_ = 0;
  std::vector<AreaRecord> areas_;  // 0..slots
  // Looked up with a string_view, so a toss finds a message's area without
  // building a key string.
  struct TagHash {
    using is_transparent = void;
    size_t operator()(std::string_view tag) const noexcept;
  };
  std::unordered_map<std::string, int, TagHash, std::equal_to<>> first_;  // tag -> first area
};

}  // namespace quasp::config
