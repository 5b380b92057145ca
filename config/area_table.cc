/*
 * Turns an area into two fixed-width records and back, and holds the areas in a vector with a hash
 * map from tag to index. Allocate has to run before Add, which fills the slots from 1 up and
 * enters each tag in the map that Find searches. Add and Find cut and trim tags through the same
 * TagKey, so a tag stored at full length still matches its 40-byte form.
 */
#include "config/area_table.h"

#include <algorithm>
#include <cstring>

#include "frame/fixed_fields.h"
#include "frame/text.h"
#include "platform/coding.h"

namespace quasp::config {
namespace {

// Offsets of the area record (102 bytes) and the area text record (80 bytes).
constexpr size_t kTagOffset = 0, kTagWidth = kAreaTagWidth;
constexpr size_t kDescOffset = 40, kDescWidth = kAreaDescWidth;
constexpr size_t kUplinkOffset = 80;  // zone, net, node, point
constexpr size_t kAkaOffset = 88;     // zone, net, node, point
constexpr size_t kBaseOffset = 96;
constexpr size_t kKeepOffset = 98;
constexpr size_t kSeenByOffset = 100;
constexpr size_t kOriginWidth = kAreaOriginWidth, kTearWidth = kAreaTearWidth;
static_assert(kUplinkOffset + fido::kAddressSize == kAkaOffset);
static_assert(kAkaOffset + fido::kAddressSize == kBaseOffset);
static_assert(kSeenByOffset + 2 == kAreaRecordSize);
static_assert(kOriginWidth + kTearWidth == kAreaTextRecordSize);

}  // namespace

std::string EncodeAreaRecord(const AreaRecord& area) {
  std::string out;
  out.reserve(kAreaRecordSize);
  // The appends use no offsets: their order alone puts each field where DecodeAreaEntry reads it,
  // so a change of layout has to be made in both.
  out += frame::PadBlanks(area.AreaTag, kTagWidth);
  out += frame::PadBlanks(area.AreaDesc, kDescWidth);
  char addresses[2 * fido::kAddressSize];
  fido::EncodeAddress(area.Uplink, addresses);
  fido::EncodeAddress(area.Aka, addresses + fido::kAddressSize);
  out.append(addresses, sizeof addresses);
  platform::PutInt16(&out, area.BaseNumber);
  platform::PutInt16(&out, area.MsgsToKeep);
  platform::PutInt16(&out, area.KeepSeenBy ? -1 : 0);
  return out;
}

std::string EncodeAreaTextRecord(const AreaRecord& area) {
  return frame::PadBlanks(area.AreaOrigin, kOriginWidth) +
         frame::PadBlanks(area.AreaTear, kTearWidth);
}

AreaRecord DecodeAreaEntry(std::span<const char, kAreaQspEntrySize> span) {
  const char* bytes = span.data();
  using platform::DecodeInt16;
  AreaRecord area;
  area.AreaTag = frame::RightTrim(std::string_view(bytes + kTagOffset, kTagWidth));
  area.AreaDesc = frame::RightTrim(std::string_view(bytes + kDescOffset, kDescWidth));
  area.Uplink = fido::DecodeAddress(bytes + kUplinkOffset);
  area.Aka = fido::DecodeAddress(bytes + kAkaOffset);
  area.BaseNumber = DecodeInt16(bytes + kBaseOffset);
  area.MsgsToKeep = DecodeInt16(bytes + kKeepOffset);
  area.KeepSeenBy = DecodeInt16(bytes + kSeenByOffset) != 0;
  const char* text = bytes + kAreaRecordSize;
  area.AreaOrigin = frame::RightTrim(std::string_view(text, kOriginWidth));
  area.AreaTear = frame::RightTrim(std::string_view(text + kOriginWidth, kTearWidth));
  return area;
}

std::string NormalTag(std::string_view tag) {
  // Trimmed and upper-cased in one string: a toss asks for every message.
  const size_t begin = tag.find_first_not_of(' ');
  // A tag that is empty or all blanks ends here, since substr would throw at npos.
  if (begin == std::string_view::npos) return std::string();
  std::string normal(tag.substr(begin, tag.find_last_not_of(' ') + 1 - begin));
  frame::MakeUpperCase(normal);
  return normal;
}

size_t AreaTable::TagHash::operator()(std::string_view tag) const noexcept {
  // Eight bytes a round: most tags are a few rounds long.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = tag.size();
  size_t i = 0;
  // A 12-byte tag takes one round here and four single bytes below. memcpy is used because the
  // text may start at an unaligned address.
  for (; i + 8 <= tag.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, tag.data() + i, 8);
    h = (h ^ w) * kMultiplier;
    // Multiplying carries bits only upward, so the shift brings the high ones back down for the
    // next round.
    h ^= h >> 29;
  }
  for (; i < tag.size(); ++i) h = (h ^ static_cast<uint8_t>(tag[i])) * kMultiplier;
  return static_cast<size_t>(h ^ (h >> 32));
}

std::string FieldText(std::string_view text, size_t width) {
  // Cutting comes before trimming: "AB CD" at width 3 is first "AB " and then "AB".
  return frame::RightTrim(text.substr(0, width));
}

namespace {

// The tag as the lookup keys it: cut to the record's 40 bytes, without the
// blanks the record would pad it with.
std::string_view TagKey(std::string_view tag) {
  tag = tag.substr(0, kTagWidth);
  while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
  return tag;
}

}  // namespace

void AreaTable::Allocate(int area_slots) {
  slots = area_slots;
  areas_in_use = 0;
  // One entry more than the slots, for the unused index 0: 3 slots give 4 entries, and a negative
  // number gives 1.
  const size_t n = static_cast<size_t>(area_slots < 0 ? 0 : area_slots) + 1;
  areas_.assign(n, AreaRecord{});
  tossed.assign(n, 0);
  scanned.assign(n, 0);
  needs_linking.assign(n, false);
  Clear();
}

void AreaTable::Clear() {
  count_ = 0;
  highest_base_ = 0;
  first_.clear();
}

int AreaTable::Add(const AreaRecord& area) {
  const int index = ++count_;
  areas_[index] = area;
  // The maximum starts at 0, so negative base numbers leave it at 0.
  highest_base_ = std::max<int>(highest_base_, area.BaseNumber);
  // With equal keys at indices 1 and 3, both records are stored but Find returns 1.
  first_.emplace(std::string(TagKey(area.AreaTag)), index);  // the first one stays
  return index;
}

void AreaTable::Release() {
  // Swapping with an empty vector gives up the memory, which clear() would keep. count_ is left as
  // it was, so area() must not be called until Allocate has run and the areas are added again.
  std::vector<AreaRecord>().swap(areas_);
  std::vector<int32_t>().swap(tossed);
  std::vector<int32_t>().swap(scanned);
  std::vector<bool>().swap(needs_linking);
  first_.clear();
}

int AreaTable::Find(std::string_view tag) const {
  // The comparison is case-sensitive and leading blanks count, so a tag from outside goes through
  // NormalTag first.
  const auto it = first_.find(TagKey(tag));
  return it == first_.end() ? 0 : it->second;
}

}  // namespace quasp::config
