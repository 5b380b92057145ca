#include "dupes/dupe_lookup.h"

#include <gtest/gtest.h>

#include <vector>

namespace quasp::dupes {
namespace {

std::vector<int32_t> Chain(const DupeLookup& lookup, uint16_t hash) {
  std::vector<int32_t> entries;
  for (int32_t i = lookup.Newest(hash); i != DupeLookup::kNone; i = lookup.Older(i)) {
    entries.push_back(i);
  }
  return entries;
}

TEST(DupeLookup, ChainsRunNewestFirstAndSkippedEntriesAreInNone) {
  DupeLookup lookup;
  EXPECT_FALSE(lookup.loaded());
  lookup.Reset();
  lookup.Add(7, 0x11);    // 0
  lookup.Add(0xFFFF, 0);  // 1
  lookup.Skip();          // 2
  lookup.Add(7, 0xFF);    // 3
  lookup.Add(7, 0x11);    // 4
  EXPECT_EQ(lookup.size(), 5);
  EXPECT_EQ(Chain(lookup, 7), (std::vector<int32_t>{4, 3, 0}));
  EXPECT_EQ(Chain(lookup, 0xFFFF), (std::vector<int32_t>{1}));
  EXPECT_TRUE(Chain(lookup, 0).empty());
  EXPECT_EQ(lookup.Mark(3), 0xFF);
  EXPECT_EQ(lookup.Mark(4), 0x11);

  lookup.Release();
  EXPECT_FALSE(lookup.loaded());
  EXPECT_EQ(lookup.size(), 0);
}

// Entries across chunk boundaries, distances of every width the entry
// holds, and an older entry further back than its 20 bits reach.
TEST(DupeLookup, LongDistancesAndManyChunks) {
  DupeLookup lookup;
  lookup.Reset();
  constexpr int32_t kFar = 0xFFFFF + 10;
  lookup.Add(1, 0xAB);
  for (int32_t i = 1; i < kFar; ++i) lookup.Add(static_cast<uint16_t>(2 + i % 1000), 0);
  lookup.Add(1, 0xCD);
  EXPECT_EQ(Chain(lookup, 1), (std::vector<int32_t>{kFar, 0}));
  EXPECT_EQ(lookup.Mark(kFar), 0xCD);
  EXPECT_EQ(lookup.Mark(0), 0xAB);
  EXPECT_EQ(lookup.Older(kFar - 1), kFar - 1 - 1000);
  // Chains stepping back 1, 0xFFFF, 0x10000 and 0xFFFFE entries, odd and
  // even entries alike.
  DupeLookup steps;
  steps.Reset();
  const std::vector<int32_t> at = {0, 1, 0x10000, 0x10001, 0x20001, 0x11FFFF};
  for (int32_t i = 0, next = 0; i <= at.back(); ++i) {
    const bool linked = i == at[next];
    if (linked) ++next;
    steps.Add(linked ? 9 : static_cast<uint16_t>(10 + i % 7), static_cast<uint8_t>(i));
  }
  EXPECT_EQ(Chain(steps, 9), (std::vector<int32_t>(at.rbegin(), at.rend())));
  for (int32_t i : at) EXPECT_EQ(steps.Mark(i), static_cast<uint8_t>(i)) << i;
}

TEST(DupeLookup, MarkSeesEveryByteAndTheLength) {
  const std::string base(40, 'a');
  int differing = 0;
  for (size_t i = 0; i < base.size(); ++i) {
    std::string other = base;
    other[i] = 'b';
    differing += KeyMark(other) != KeyMark(base);
  }
  // Eight bits: a change may keep the mark now and then, but not for most.
  EXPECT_GT(differing, 30);
  EXPECT_EQ(KeyMark(base), KeyMark(std::string(40, 'a')));
  EXPECT_NE(KeyMark(std::string(8, '\0')), KeyMark(std::string(16, '\0')));
}

}  // namespace
}  // namespace quasp::dupes
