/*
 * Checks the export journal both ways: records are encoded and decoded again, and two-slot images
 * go to NewestJournalRecord to see which record it picks. Record and Journal build the inputs in
 * memory, so no file is touched. Cut and altered inputs must be refused as a whole, because the
 * fallback to the other slot depends on it.
 */
#include "scan/export_journal.h"

#include <gtest/gtest.h>

namespace quasp::scan {
namespace {

// Only the sequence and the end vary, so a test can tell by `end` which record came back. The
// second entry's text starts at 300, right after the first one's 300 bytes.
JournalRecord Record(uint32_t sequence, uint64_t end) {
  JournalRecord r;
  r.sequence = sequence;
  r.packet = "210F79A4.PKT";
  r.start = 58;
  r.end = end;
  r.base = 12;
  r.entries = {{1, 0, 300, 0x5A654321u}, {7, 300, 4096, 0x5A654322u}};
  return r;
}

// The journal file's bytes: slot 0, then slot 1 at its fixed offset.
std::string Journal(const std::string& slot0, const std::string& slot1) {
  std::string bytes = slot0;
  // Without a slot 1 the image stops where slot 0's bytes stop, with no zero padding.
  if (!slot1.empty()) {
    bytes.resize(kJournalSlotSize, '\0');
    bytes += slot1;
  }
  return bytes;
}

TEST(ExportJournalTest, RecordRoundTrip) {
  const std::optional<JournalRecord> r = DecodeJournalRecord(EncodeJournalRecord(Record(9, 900)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sequence, 9u);
  EXPECT_EQ(r->packet, "210F79A4.PKT");
  EXPECT_EQ(r->start, 58u);
  EXPECT_EQ(r->end, 900u);
  EXPECT_EQ(r->base, 12);
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[1].number, 7);
  EXPECT_EQ(r->entries[1].text_start, 300);
  EXPECT_EQ(r->entries[1].text_length, 4096);
  EXPECT_EQ(r->entries[1].post_date, 0x5A654322u);
}

TEST(ExportJournalTest, NetmailInFlightRoundTrip) {
  JournalRecord with = Record(3, 900);
  with.netmail = NetmailInFlight{3, {1, 0, 120, 0x5A654323u}, "/srv/fido/netmail/7.$$$"};
  std::optional<JournalRecord> r = DecodeJournalRecord(EncodeJournalRecord(with));
  ASSERT_TRUE(r && r->netmail);
  EXPECT_EQ(r->packet, "210F79A4.PKT") << "the packet name still follows";
  EXPECT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->netmail->base, 3);
  EXPECT_EQ(r->netmail->entry.text_length, 120);
  EXPECT_EQ(r->netmail->entry.post_date, 0x5A654323u);
  EXPECT_EQ(r->netmail->temporary, "/srv/fido/netmail/7.$$$");
  // A scan whose first export is netmail has no packet yet.
  JournalRecord only = with;
  only.packet.clear();
  only.entries.clear();
  r = DecodeJournalRecord(EncodeJournalRecord(only));
  ASSERT_TRUE(r && r->netmail);
  EXPECT_EQ(r->packet, "");
  only.netmail.reset();
  EXPECT_FALSE(DecodeJournalRecord(EncodeJournalRecord(only))) << "neither packet nor netmail";
  const std::string bytes = EncodeJournalRecord(with);
  // The full length is never tried, so every length tested is a proper prefix and has to be
  // refused.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    EXPECT_FALSE(DecodeJournalRecord(bytes.substr(0, cut))) << "cut at " << cut;
  }
}

// A record torn while written (cut short, or with bytes of the record it
// overwrote) leaves the other slot's record, the one written before it.
TEST(ExportJournalTest, TheNewestWholeRecordCounts) {
  const std::string older = EncodeJournalRecord(Record(4, 500));
  const std::string newer = EncodeJournalRecord(Record(5, 900));
  std::string overwritten = newer;
  // XOR with a nonzero value is sure to change the byte while the length stays the same, so only a
  // check of the contents can refuse this record.
  overwritten[overwritten.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t end;  // 0: no record
  } cases[] = {
      {"both whole, newer in slot 1", Journal(older, newer), 900},
      {"both whole, newer in slot 0", Journal(newer, older), 900},
      {"newer cut short", Journal(older, newer.substr(0, newer.size() - 3)), 500},
      {"newer with stale bytes", Journal(older, overwritten), 500},
      {"the first record torn", Journal(newer.substr(0, 10), ""), 0},
      {"empty", "", 0},
      {"counter wrapped",
       Journal(EncodeJournalRecord(Record(0xFFFFFFFFu, 500)), EncodeJournalRecord(Record(0, 900))),
       900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wrapped case expects sequence 0 to beat 0xFFFFFFFF, so a plain "greater than" on the
    // counters would pick the wrong slot.
    const std::optional<JournalRecord> r = NewestJournalRecord(c.bytes);
    if (c.end == 0) {
      EXPECT_FALSE(r);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->end, c.end);
    }
  }
}

}  // namespace
}  // namespace quasp::scan
