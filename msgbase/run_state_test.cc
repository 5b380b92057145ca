/*
 * Checks the state carried between runs, both as values read back and as exact bytes on disk. The
 * tests put real files in place or save them, call the loader, then look at the tables in memory
 * and at the file left behind. The byte checks matter because a round trip alone would still pass
 * if writer and reader shared one wrong offset. Areas are added before statistics are loaded,
 * since the highest base number decides how many records get written.
 */
#include "msgbase/run_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/area_table.h"
#include "config/settings.h"
#include "platform/coding.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_areas.h"

namespace quasp::msgbase {
namespace {

// Takes an unsigned word, so a negative mark is given as its two's complement: -2 is 0xFFFE.
std::string Raw16(uint16_t v) {
  std::string s;
  platform::PutFixed16(&s, v);
  return s;
}

// A working directory of its own with the clock fixed and empty tables.
class RunStateTest : public ::testing::Test {
 protected:
  // The statistics tests expect 21, 12 and 2026 as the start date, so the clock must be set before
  // anything is loaded.
  void SetUp() override {
    setenv("QUASP_NOW", "2026-12-21 14:05:09", 1);
    table_.Allocate(10);
  }
  void TearDown() override { unsetenv("QUASP_NOW"); }

  int AddArea(const std::string& tag, int base) { return config::AddTestArea(table_, tag, base); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
  bool Exists(const std::string& name) const { return dir_.Exists(name); }

  test_support::TempDir dir_;
  RunTables run_;
  config::AreaTable table_;
};

TEST_F(RunStateTest, HighWaterMarksRoundTripAtTheirOffsets) {
  run_.marks[1] = 7;
  run_.marks[500] = 1234;
  run_.marks[999] = -2;
  SaveHighWater(run_.marks);
  const std::string file = Read("HIGHWATR.QSP");
  ASSERT_EQ(file.size(), 1998u);
  EXPECT_EQ(file.substr(0, 2), Raw16(7));
  // Base b sits at 2 * (b - 1), as there is no word for base 0: base 500 starts at byte 998.
  EXPECT_EQ(file.substr(2 * 499, 2), Raw16(1234));
  EXPECT_EQ(file.substr(1996, 2), Raw16(0xFFFE));
  EXPECT_FALSE(Exists("HIGHWATR.$$$"));

  // Cleared so that the values checked below can only have come from the file.
  run_.marks.assign(kBaseTableSize, 0);
  LoadHighWater(run_.marks);
  EXPECT_EQ(run_.marks[1], 7);
  EXPECT_EQ(run_.marks[500], 1234);
  EXPECT_EQ(run_.marks[999], -2);
  EXPECT_EQ(run_.marks[2], 0);
}

TEST_F(RunStateTest, MissingHighWaterFileLeavesMarksAsTheyAre) {
  run_.marks[3] = 12;  // set by a SCAN earlier in the run
  LoadHighWater(run_.marks);
  EXPECT_EQ(run_.marks[3], 12);
  EXPECT_EQ(run_.marks[4], 0);
}

TEST_F(RunStateTest, DamagedStateFilesAreNeverReadPastTheirBytes) {
  run_.marks[3] = 12;
  // Only 1998 bytes is a valid length; 1997 and 1999 miss it by one on either side. An empty file
  // counts as damage too and resets the marks, whereas a missing one leaves them alone.
  for (const size_t size : {size_t{0}, size_t{7}, size_t{1997}, size_t{1999}}) {
    Write("HIGHWATR.QSP", std::string(size, '\x7f'));
    LoadHighWater(run_.marks);
    EXPECT_EQ(run_.marks[3], 0) << size << " bytes: every base scanned from its start";
    EXPECT_EQ(run_.marks[999], 0) << size;
  }

  AddArea("FIDO.TEST", 1);
  // After the 6-byte header come 40 bytes, one record and 8 left over, so the length is refused.
  // The header's year is 0x07E2, 2018, which lets the 2026 below prove that the torn header was
  // not used.
  const std::string torn = std::string("\x01\x00\x02\x00\xe2\x07", 6) + std::string(40, '\x11');
  Write("AREASTAT.QSP", torn);
  LoadAreaStats(run_, table_);
  EXPECT_EQ(Read("AREASTAT.BAD"), torn) << "kept for the sysop";
  EXPECT_EQ(run_.stats[1].toss_count, 0);
  EXPECT_EQ(run_.stats_start.year, 2026) << "started again today";
  EXPECT_EQ(Read("AREASTAT.QSP").size(), 6u + 2 * 32u);
}

TEST_F(RunStateTest, LinkListKeepsKnownTagsInTableOrder) {
  const int fido = AddArea("FIDO.TEST", 1);
  const int other = AddArea("OTHER", 2);
  const int local = AddArea("LOCAL.CHAT", 3);
  table_.needs_linking[other] = -1;  // cleared by the load
  // The load keeps flags, not lines, so the order, the unknown tag and the repeated one are all
  // gone when the list is saved.
  Write("LINK.LOG", "LOCAL.CHAT\r\nGONE.AREA\r\nfido.test\r\nFIDO.TEST\r\n");

  LoadLinkList(table_);
  EXPECT_NE(table_.needs_linking[fido], 0);
  EXPECT_EQ(table_.needs_linking[other], 0);
  EXPECT_NE(table_.needs_linking[local], 0);

  SaveLinkList(table_);
  EXPECT_EQ(Read("LINK.LOG"), "FIDO.TEST\r\nLOCAL.CHAT\r\n");
}

TEST_F(RunStateTest, LinkListWithoutFlaggedAreaIsDeleted) {
  AddArea("FIDO.TEST", 1);
  SaveLinkList(table_);
  EXPECT_FALSE(Exists("LINK.LOG"));

  Write("LINK.LOG", "FIDO.TEST\r\n");
  LoadLinkList(table_);
  table_.needs_linking[1] = 0;  // linked by LINK
  SaveLinkList(table_);
  EXPECT_FALSE(Exists("LINK.LOG"));
}

TEST_F(RunStateTest, StatsRecordGoldenBytes) {
  const StatsRecord record{21, 12, 2026, 70000, 3, -1};
  const std::string bytes = EncodeStatsRecord(record);
  // 70000 is 0x00011170, stored low byte first as 70 11 01 00. The parts add up to 6 + 12 + 14 =
  // 32 bytes.
  const std::string expected = Raw16(21) + Raw16(12) + Raw16(2026) +
                               std::string("\x70\x11\x01\x00", 4) +
                               std::string("\x03\x00\x00\x00", 4) +
                               std::string("\xFF\xFF\xFF\xFF", 4) + std::string(14, '\0');
  ASSERT_EQ(bytes, expected);
  const StatsRecord back = DecodeStatsRecord(platform::FixedSpan<kStatsRecordSize>(bytes));
  EXPECT_EQ(back.toss_day, 21);
  EXPECT_EQ(back.toss_month, 12);
  EXPECT_EQ(back.toss_year, 2026);
  EXPECT_EQ(back.toss_count, 70000);
  EXPECT_EQ(back.scan_count, 3);
  EXPECT_EQ(back.dupe_count, -1);
}

TEST_F(RunStateTest, NewAreaStatsStartTodayWithRecordPerBase) {
  AddArea("FIDO.TEST", 3);
  LoadAreaStats(run_, table_);
  const std::string file = Read("AREASTAT.QSP");
  // Base 3 is the highest, so records 0 to 3 are written, bases without an area included.
  EXPECT_EQ(file, Raw16(21) + Raw16(12) + Raw16(2026) + std::string(4 * 32, '\0'));
  EXPECT_EQ(run_.stats_start.day, 21);
  EXPECT_EQ(run_.stats_start.month, 12);
  EXPECT_EQ(run_.stats_start.year, 2026);
  EXPECT_FALSE(Exists("AREASTAT.$$$"));
}

TEST_F(RunStateTest, AreaStatsExtendedForHigherBase) {
  // Records for bases 0 and 1 only; the table now reaches base 2, so the
  // highest base would otherwise have no record.
  StatsRecord one;
  one.toss_count = 42;
  Write("AREASTAT.QSP",
        Raw16(1) + Raw16(6) + Raw16(2020) + EncodeStatsRecord({}) + EncodeStatsRecord(one));
  AddArea("FIDO.TEST", 1);
  AddArea("NEW.ECHO", 2);

  LoadAreaStats(run_, table_);
  EXPECT_EQ(run_.stats[1].toss_count, 42);
  const std::string file = Read("AREASTAT.QSP");
  ASSERT_EQ(file.size(), 6u + 3 * 32);
  EXPECT_EQ(file.substr(0, 6), Raw16(1) + Raw16(6) + Raw16(2020));
  EXPECT_EQ(file.substr(6 + 32, 32), EncodeStatsRecord(one));

  // Counts made during the run are written back over the loaded ones.
  run_.stats[2].dupe_count = 5;
  SaveAreaStats(run_, table_);
  // Wiped so that the second load has to bring the counts back from disk.
  run_.stats_start = StatsStartDate{};
  run_.stats.assign(kBaseTableSize, StatsRecord{});
  LoadAreaStats(run_, table_);
  EXPECT_EQ(run_.stats_start.year, 2020);
  EXPECT_EQ(run_.stats[1].toss_count, 42);
  EXPECT_EQ(run_.stats[2].dupe_count, 5);
}

}  // namespace
}  // namespace quasp::msgbase
