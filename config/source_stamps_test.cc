#include "config/source_stamps.h"

#include <string>

#include "tests/support/config_test_support.h"

namespace quasp::config {
namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);  // the check value of CRC-32
  EXPECT_EQ(Crc32(std::string("\x00", 1)), 0xD202EF8Du);
}

using StampsTest = InScratchNode;

// A checksum is a record like the others: writing one keeps the rest, and
// a compiled copy is told missing, unrecorded, sound or damaged by it.
TEST_F(StampsTest, ChecksumRecordsTellACompiledCopySoundOrDamaged) {
  EXPECT_EQ(ReadCompiledCopy("AREA.QSP", kAreaQspSum).check, CopyCheck::kMissing);
  node_.Write("AREA.QSP", "compiled bytes");
  EXPECT_EQ(ReadCompiledCopy("AREA.QSP", kAreaQspSum).check, CopyCheck::kUnrecorded);

  node_.Write("AREA.CFG", "source");
  RecordStamp(kAreaQspSource, platform::StampOf("AREA.CFG"));
  RecordStamps({{kAreaQspSum, ChecksumRecord(Crc32("compiled bytes"))},
                {kQuaspQspSum, ChecksumRecord(0xFFFFFFFFu)}});
  EXPECT_TRUE(Unchanged(kAreaQspSource, "AREA.CFG"));
  const CompiledCopy copy = ReadCompiledCopy("AREA.QSP", kAreaQspSum);
  EXPECT_EQ(copy.check, CopyCheck::kSound);
  EXPECT_EQ(copy.bytes, "compiled bytes");
  EXPECT_EQ(RecordedStamp(kQuaspQspSum)->size, 0xFFFFFFFFu);

  node_.Write("AREA.QSP", "compiled bytez");
  EXPECT_EQ(ReadCompiledCopy("AREA.QSP", kAreaQspSum).check, CopyCheck::kDamaged);
  node_.Write("AREA.QSP", "");
  EXPECT_EQ(ReadCompiledCopy("AREA.QSP", kAreaQspSum).check, CopyCheck::kDamaged);
}

}  // namespace
}  // namespace quasp::config
