// SWAP.QSP: the large tables (dupe index, area table with its per-area
// counters, per-base statistics) written out and released while an external
// program runs, and read back afterwards.
//
// Layout: the dupe index length as a 16-bit word, the index bytes; for each
// area slot 0..count the 102-byte area record, the 80-byte area text record
// and three 16-bit words (tossed, scanned, needs-linking); for each base
// 0..highest base number the 32-byte statistics record. An index of 65535
// bytes or more does not fit the word: it is written as 0xFFFF followed by
// its 32-bit length, so it comes back whole.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::external {

inline constexpr const char* kSwapFileName = "SWAP.QSP";

// Shows "þ Swapping ... ", writes SWAP.QSP, releases the tables and shows
// the bytes freed and the memory now available.
void SwapOut();
// Re-creates the tables at full size, reads SWAP.QSP back, deletes it.
void SwapIn();

}  // namespace quasp::external
