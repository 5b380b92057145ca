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

#include "platform/binary_file.h"

namespace quasp::external {

inline constexpr const char* kSwapFileName = "SWAP.QSP";

// What the caller swaps out around a program: its tables, written to SWAP.QSP
// in the layout above, released, and later read back.
class Swappable {
 public:
  virtual ~Swappable() = default;
  virtual void WriteTables(platform::BinaryFile& out) = 0;
  virtual void ReleaseTables() = 0;
  // Re-creates the tables at full size and reads them from `in`.
  virtual void ReadTables(platform::BinaryFile& in) = 0;
};

// Shows "þ Swapping ... ", writes SWAP.QSP, releases the tables and shows
// the bytes freed and the memory now available.
void SwapOut(Swappable& tables);
// Reads SWAP.QSP back into the tables, deletes it.
void SwapIn(Swappable& tables);

}  // namespace quasp::external
