/*
 * Feeds archives of known bytes to both readers: in memory to ArchiveMemberNames, as files to
 * BundleMemberNames. The damaged samples are cut from the sound ones at fixed offsets, so a sample
 * of another layout needs its cuts worked out again.
 */
#include "scan/bundle_members.h"

#include <gtest/gtest.h>
#include "tests/support/temp_dir.h"

namespace quasp::scan {
namespace {

using Names = std::vector<std::string>;

std::string FromHex(std::string_view hex) {
  std::string bytes;
  // Two digits make one byte ("504b" gives 0x50 0x4B); an odd last digit is dropped, and std::stoi
  // throws on a pair such as "zz".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// As zip 3.0 wrote it: one member "01ABCDEF.PKT" holding "hi\n", with the
// extra fields zip adds on Linux.
const std::string kZipOne = FromHex(
    "504b03040a0000000000ba9e9f5d7a7a6fed03000000030000000c001c0030314142434445462e504b5455540900"
    "03d0b2366bd0b2366b75780b00010400000000040000000068690a504b01021e030a0000000000ba9e9f5d7a7a6f"
    "ed03000000030000000c0018000000000001000000a4810000000030314142434445462e504b545554050003d0b2"
    "366b75780b000104000000000400000000504b0506000000000100010052000000490000000000");
// A ZIP of no member: its end record alone.
const std::string kZipEmpty = FromHex("504b0506") + std::string(18, '\0');
// As arc 5.21 wrote it: "01ABCDEF.PKT" stored (method 2), then the end.
const std::string kArcOne(
    "\x1a\x02"
    "01ABCDEF.PKT\0"
    "\x03\x00\x00\x00\x9f\x5d\xba\x9e\x2f\x8b\x03\x00\x00\x00"
    "hi\n"
    "\x1a\x00",
    2 + 13 + 14 + 3 + 2);

// Names{} (an archive of no member) and std::nullopt (bytes that cannot be walked) are different
// results. In the ZIP cut in its directory the end record sits at offset 60 but names a directory
// at 73, past itself, so it is refused. The cut ARC keeps one of its member's three stored bytes.
TEST(BundleMembersTest, ZipAndArcMembersAndWhatIsNotWalked) {
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Names> expected;
  } cases[] = {
      {"zip", kZipOne, Names{"01ABCDEF.PKT"}},
      {"zip with a comment",
       kZipOne.substr(0, kZipOne.size() - 2) + std::string("\x05\x00hello", 7),
       Names{"01ABCDEF.PKT"}},
      {"empty zip", kZipEmpty, Names{}},
      {"zip cut in its directory", kZipOne.substr(0, 60) + kZipOne.substr(kZipOne.size() - 22),
       std::nullopt},
      {"zip without its end", kZipOne.substr(0, kZipOne.size() - 22), std::nullopt},
      {"arc", kArcOne, Names{"01ABCDEF.PKT"}},
      {"arc cut in a member", kArcOne.substr(0, 30), std::nullopt},
      {"arc without its end", kArcOne.substr(0, kArcOne.size() - 2), std::nullopt},
      {"another format", "Rar!\x1a\x07\x00", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveMemberNames(c.bytes), c.expected) << c.label;
}

// An unknown format and a missing file give the same empty set, so a caller cannot tell them
// apart.
TEST(BundleMembersTest, MemberNamesOfABundleFile) {
  test_support::TempDir dir;
  dir.Write("B.TU0", kZipOne);
  dir.Write("C.TU0", "Rar!");
  EXPECT_EQ(BundleMemberNames("B.TU0"), std::set<std::string>{"01ABCDEF.PKT"});
  EXPECT_TRUE(BundleMemberNames("C.TU0").empty()) << "a format not known here";
  EXPECT_TRUE(BundleMemberNames("MISSING.TU0").empty());
}

}  // namespace
}  // namespace quasp::scan
