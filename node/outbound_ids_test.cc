/*
 * Exercises the record format and the promise that names do not repeat, with several runs played
 * inside one process. NewRun replaces the OutboundIds object, so only SERIAL.QSP carries anything
 * over. Calling Save before it stands for a normal end, and leaving Save out stands for a killed
 * run.
 */
#include "node/outbound_ids.h"

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>
#include "frame/dates.h"
#include "tests/support/temp_dir.h"

namespace quasp::node {
namespace {

class OutboundIdsTest : public ::testing::Test {
 protected:
  // The clock is pinned because the tests compare serials with DosPackedNow values read at other
  // moments; a tick in between would break the exact sums.
  void SetUp() override { setenv("QUASP_NOW", "2026-12-31 10:00:00", 1); }
  void TearDown() override { unsetenv("QUASP_NOW"); }
  // A run of its own: what the last one left is read again from the file.
  void NewRun() { ids_ = OutboundIds{}; }
  uint32_t NextMessageIdSerial() { return ids_.NextMessageIdSerial(); }
  int64_t NextPacketTwentieths(const platform::LocalTime& now,
                               const std::function<bool(int64_t)>& taken) {
    return ids_.NextPacketTwentieths(now, taken);
  }
  OutboundIds ids_;
  static OutboundIdsRecord OnDisk(const test_support::TempDir& dir) {
    // value() throws when the record does not decode, so a damaged file fails the test rather than
    // reading as zeros.
    return DecodeOutboundIds(dir.Read(kOutboundIdsName)).value();
  }
  test_support::TempDir dir_;
};

TEST_F(OutboundIdsTest, RecordGoldenBytesAndDamage) {
  const std::string bytes = EncodeOutboundIds({0x5D9F913A, 20261231, 0x0AFC80});
  ASSERT_EQ(bytes.size(), kOutboundIdsSize);
  // The numbers are stored low byte first: 20261231 is 0x0135296F and appears as 6F 29 35 01.
  EXPECT_EQ(bytes.substr(0, 16),
            std::string("QSPS\x3A\x91\x9F\x5D\x6F\x29\x35\x01\x80\xFC\x0A\x00", 16));
  const std::optional<OutboundIdsRecord> back = DecodeOutboundIds(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->next_serial, 0x5D9F913Au);
  EXPECT_EQ(back->packet_day, 20261231u);
  EXPECT_EQ(back->packet_twentieths, 0x0AFC80u);
  // One flipped bit must be caught wherever it falls: in bytes 0 to 3 by the magic, in 4 to 15 by
  // the computed checksum, and in 16 to 19 by the stored one.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] ^= 0x20;
    EXPECT_FALSE(DecodeOutboundIds(damaged)) << "byte " << i;
  }
  EXPECT_FALSE(DecodeOutboundIds(bytes.substr(0, 19)));
  EXPECT_FALSE(DecodeOutboundIds(""));
}

TEST_F(OutboundIdsTest, SerialsNeverRepeatAcrossRunsOfTheSameSecond) {
  const uint32_t seed = frame::DosPackedNow();
  std::set<uint32_t> given;
  // Each run reserves a whole block, and Save then pulls the file back to the serial reached, so
  // the runs start at seed, seed + 50 and seed + 100.
  for (int run = 0; run < 3; ++run) {
    NewRun();
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(given.insert(NextMessageIdSerial()).second);
    ids_.Save();
  }
  EXPECT_EQ(*given.begin(), seed) << "the first run starts at the clock";
  // The set is sorted and holds 150 different serials, so a smallest of seed and a largest of seed
  // + 149 leave no room for a gap.
  EXPECT_EQ(*given.rbegin(), seed + 149) << "a run that ended normally skips none";
  EXPECT_EQ(OnDisk(dir_).next_serial, seed + 150);
}

TEST_F(OutboundIdsTest, AKilledRunSkipsItsBlockAndNeverLendsItOut) {
  const uint32_t seed = frame::DosPackedNow();
  EXPECT_EQ(NextMessageIdSerial(), seed);
  EXPECT_EQ(OnDisk(dir_).next_serial, seed + kSerialBlock) << "reserved before it is given";
  // Uses up the other 4095 serials of the first block, so that the next call must open the second.
  for (uint32_t i = 1; i < kSerialBlock; ++i) NextMessageIdSerial();
  EXPECT_EQ(NextMessageIdSerial(), seed + kSerialBlock);
  EXPECT_EQ(OnDisk(dir_).next_serial, seed + 2 * kSerialBlock)
      << "the next block, before its first";
  // Killed: no save. The next run starts past everything reserved.
  NewRun();
  EXPECT_EQ(NextMessageIdSerial(), seed + 2 * kSerialBlock);
}

TEST_F(OutboundIdsTest, AClockAheadOfTheFileWinsAndADamagedFileFallsBackToIt) {
  dir_.Write(kOutboundIdsName, EncodeOutboundIds({100, 0, 0}));
  EXPECT_EQ(NextMessageIdSerial(), frame::DosPackedNow());
  NewRun();
  // The magic is right but the text is only 9 bytes long, so the size check rejects it. The first
  // run's reservation is overwritten too, which is why the same clock value comes out again.
  dir_.Write(kOutboundIdsName, "QSPS torn");
  EXPECT_EQ(NextMessageIdSerial(), frame::DosPackedNow());
}

TEST_F(OutboundIdsTest, PacketNamesOfADayOnlyGoForward) {
  const platform::LocalTime ten{2026, 12, 31, 10, 0, 0, 4, 0};
  const auto none = [](int64_t) { return false; };
  const int64_t first = NextPacketTwentieths(ten, none);
  EXPECT_EQ(first, 10 * 3600 * 20);
  NewRun();
  EXPECT_EQ(NextPacketTwentieths(ten, none), first + 1) << "same twentieth, a later run";
  NewRun();
  const platform::LocalTime earlier{2026, 12, 31, 9, 0, 0, 4, 0};
  // 9:00 alone would give 648000, but the record holds 720001, so 720002 wins.
  EXPECT_EQ(NextPacketTwentieths(earlier, none), first + 2) << "a clock set back";
  // The search starts at 720003, one past the record, and `taken` refuses that and 720004.
  EXPECT_EQ(NextPacketTwentieths(ten, [&](int64_t t) { return t < first + 5; }), first + 5)
      << "names taken are passed over";
  const platform::LocalTime next_day{2027, 1, 1, 0, 0, 1, 5, 0};
  EXPECT_EQ(NextPacketTwentieths(next_day, none), 20) << "a new day starts from its clock";
  EXPECT_EQ(OnDisk(dir_).packet_day, 20270101u);
}

}  // namespace
}  // namespace quasp::node
