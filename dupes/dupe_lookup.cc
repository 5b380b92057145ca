// The chains are stored in chunks of 65,536 entries that are never moved,
// so a growing run copies nothing and holds no second copy while it grows.
#include "dupes/dupe_lookup.h"

#include <cstring>

namespace quasp::dupes {

uint8_t KeyMark(std::string_view key) {
  // Eight bytes a round, the last round over the key's last eight bytes
  // (overlapping the one before), then a final mix; the top byte is kept.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* p = key.data();
  const size_t n = key.size();
  uint64_t h = n * kMultiplier;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * kMultiplier;
      h ^= h >> 32;
    }
    uint64_t last;
    std::memcpy(&last, p + n - 8, 8);
    h = (h ^ last) * kMultiplier;
  } else {
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
    h = (h ^ tail) * kMultiplier;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint8_t>(h >> 56);
}

void DupeLookup::Reset() {
  Release();
  newest_.assign(65536, kNone);
}

void DupeLookup::Release() {
  std::vector<std::unique_ptr<Chunk>>().swap(chunks_);
  std::vector<int32_t>().swap(newest_);
  std::unordered_map<int32_t, int32_t>().swap(far_);
  size_ = 0;
}

void DupeLookup::Append(uint32_t back, uint8_t mark) {
  const uint32_t slot = static_cast<uint32_t>(size_) & (kChunkSize - 1);
  if (slot == 0) chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
  Chunk& chunk = *chunks_.back();
  chunk.low[slot] = static_cast<uint16_t>(back);
  chunk.mark[slot] = mark;
  const uint8_t high = static_cast<uint8_t>(back >> 16);
  // An even entry comes first and sets the whole byte.
  uint8_t& pair = chunk.high[slot / 2];
  pair = slot % 2 == 0 ? high : static_cast<uint8_t>(pair | high << 4);
  ++size_;
}

uint32_t DupeLookup::Back(int32_t entry) const {
  const Chunk& chunk = Slot(entry);
  const uint32_t slot = static_cast<uint32_t>(entry) & (kChunkSize - 1);
  const uint32_t high = (chunk.high[slot / 2] >> (slot % 2 * 4)) & 0x0F;
  return high << 16 | chunk.low[slot];
}

void DupeLookup::Add(uint16_t hash, uint8_t mark) {
  const int32_t entry = size_;
  const int32_t older = newest_[hash];
  uint32_t back = 0;  // no older entry
  if (older != kNone) {
    const uint32_t distance = static_cast<uint32_t>(entry - older);
    back = distance < kFarBack ? distance : kFarBack;
    if (back == kFarBack) far_[entry] = older;
  }
  Append(back, mark);
  newest_[hash] = entry;
}

void DupeLookup::Skip() { Append(0, 0); }

int32_t DupeLookup::Older(int32_t entry) const {
  const uint32_t back = Back(entry);
  if (back == 0) return kNone;
  if (back == kFarBack) return far_.at(entry);
  return entry - static_cast<int32_t>(back);
}

}  // namespace quasp::dupes
