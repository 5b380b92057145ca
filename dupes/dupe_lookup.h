// The in-memory lookup over the duplicate database: per 16-bit key hash a
// chain of its entries, newest first, in 28 bits per entry: the distance
// back to the next older entry of the chain (20 bits) and an 8-bit mark of
// the key, so a question reads a key from disk only when hash and mark
// agree. Positions and lengths stay in MSGIDPTR.QSP: three and a half bytes
// a key is all a run keeps, however many keys it adds.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quasp::dupes {

// A cheap 8-bit digest of `key`, independent of StringHash16.
uint8_t KeyMark(std::string_view key);

class DupeLookup {
 public:
  static constexpr int32_t kNone = -1;

  // Empty, with a chain head for every hash value.
  void Reset();
  // Frees everything; loaded() is false until the next Reset.
  void Release();
  bool loaded() const { return !newest_.empty(); }
  int32_t size() const { return size_; }

  // Appends entry number size(): linked into the chain of `hash` with
  // `mark`, or (Skip) present but found by no question.
  void Add(uint16_t hash, uint8_t mark);
  void Skip();

  // The newest entry with `hash`, then each older one, kNone at the end.
  int32_t Newest(uint16_t hash) const { return newest_[hash]; }
  int32_t Older(int32_t entry) const;
  uint8_t Mark(int32_t entry) const { return Slot(entry).mark[entry & (kChunkSize - 1)]; }

 private:
  static constexpr int kChunkBits = 16;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
  // A distance that does not fit in 20 bits is kept in far_. With 65,536
  // chains a distance is about 65,536 on average, so that is rare.
  static constexpr uint32_t kFarBack = 0xFFFFF;

  // The distance in two parts: its low 16 bits, and its high 4 bits two to
  // a byte.
  struct Chunk {
    uint16_t low[kChunkSize];
    uint8_t mark[kChunkSize];
    uint8_t high[kChunkSize / 2];
  };

  const Chunk& Slot(int32_t entry) const {
    return *chunks_[static_cast<uint32_t>(entry) >> kChunkBits];
  }
  uint32_t Back(int32_t entry) const;
  void Append(uint32_t back, uint8_t mark);

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<int32_t> newest_;  // per hash value
  std::unordered_map<int32_t, int32_t> far_;
  int32_t size_ = 0;
};

}  // namespace quasp::dupes
