/*
 * Checks that a packing note survives encoding and decoding, that cut, damaged or path-bearing
 * notes are refused, and that the file can be written, read and deleted.
 */
#include "scan/packing_note.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quasp::scan {
namespace {

TEST(PackingNoteTest, RoundTripAndTornNotes) {
  PackingNote note;
  note.header.orig_node = 5555;
  note.header.dest_node = 5;
  note.header.dest_point = 3;
  note.length_before = 70000;
  note.is_new = true;
  note.packet = "210F79A4.PKT";
  note.bundle = "0A1F3C7E.MO0";
  const std::string bytes = EncodePackingNote(note);
  ASSERT_EQ(bytes.size(), 58u + 4 + 1 + 13 + 13 + 4);
  // 70000 is 0x00011170, stored low byte first as 70 11 01 00; the last 01 is is_new.
  EXPECT_EQ(bytes.substr(58, 5), std::string("\x70\x11\x01\x00\x01", 5));
  const std::optional<PackingNote> back = DecodePackingNote(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->header.orig_node, 5555);
  EXPECT_EQ(back->header.dest_point, 3);
  EXPECT_EQ(back->length_before, 70000u);
  EXPECT_TRUE(back->is_new);
  EXPECT_EQ(back->packet, note.packet);
  EXPECT_EQ(back->bundle, note.bundle);
  // Cuts at 0, 40 and 63 fall below the 67-byte minimum; those at 70 and one byte short of the end
  // pass it and must fail on the hash.
  for (size_t cut : {size_t{0}, size_t{40}, size_t{63}, size_t{70}, bytes.size() - 1}) {
    EXPECT_FALSE(DecodePackingNote(bytes.substr(0, cut)).has_value()) << "cut at " << cut;
  }
  // Covers the four hash bytes as well as the fields, so damage on either side of the comparison
  // is refused.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(DecodePackingNote(damaged).has_value()) << "bit flipped in byte " << i;
  }
  // Encoding again gives this note a matching hash, so only the file name check can refuse it.
  note.packet = "../QUASP.CFG";
  EXPECT_FALSE(DecodePackingNote(EncodePackingNote(note)).has_value()) << "no bare name";
}

TEST(PackingNoteTest, WrittenReadAndDeleted) {
  test_support::TempDir dir;
  EXPECT_FALSE(ReadPackingNote().has_value());
  PackingNote note;
  note.packet = "01000001.PKT";
  note.bundle = "00000000.SU0";
  WritePackingNote(note);
  ASSERT_TRUE(ReadPackingNote().has_value());
  EXPECT_EQ(ReadPackingNote()->bundle, "00000000.SU0");
  DeletePackingNote();
  EXPECT_FALSE(dir.Exists("PACKING.QSP"));
  DeletePackingNote();  // none left: nothing happens
}

}  // namespace
}  // namespace quasp::scan
