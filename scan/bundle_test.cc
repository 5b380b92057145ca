/*
 * Checks a bundle's name, the choice among a day's names, the removal of empty bundles and the
 * exact bytes of an announcement. Header supplies one fixed pair of addresses, with only the
 * points left open, to the name and announcement tests. The ChooseBundle test is one long sequence
 * in which later calls see the files of earlier steps, so its order matters.
 */
#include "scan/bundle.h"

#include <gtest/gtest.h>
#include "fido/string_hash.h"
#include "frame/program.h"
#include "tests/support/temp_dir.h"

namespace quasp::scan {
namespace {

fido::PacketHeader Header(int16_t orig_point, int16_t dest_point) {
  fido::PacketHeader h;
  h.orig_zone = 2;
  h.orig_net = 280;
  h.orig_node = 5555;
  h.orig_point = orig_point;
  h.dest_zone = 2;
  h.dest_net = 280;
  h.dest_node = 5;
  h.dest_point = dest_point;
  return h;
}

TEST(BundleNameTest, HashOfDestinationThenOrigin) {
  // Destination text "528020" (node, net, zone, point), origin text "555528020".
  const std::string name = BundleBaseName(Header(0, 0));
  ASSERT_EQ(name.size(), 8u);
  char expected[9];
  std::snprintf(expected, sizeof expected, "%04X%04X", fido::StringHash16("528020"),
                fido::StringHash16("555528020"));
  EXPECT_EQ(name, expected);
  EXPECT_NE(BundleBaseName(Header(1, 0)), name) << "another origin, another bundle";
  // The origin point enters only the second hash, so the last four digits change while the first
  // four stay.
  EXPECT_EQ(BundleBaseName(Header(1, 0)).substr(0, 4), name.substr(0, 4));
  EXPECT_EQ(DayCode(0), "SU");
  EXPECT_EQ(DayCode(2), "TU");
  EXPECT_EQ(DayCode(6), "SA");
}

TEST(ChooseBundleTest, FirstMissingOrNonEmptyDigit) {
  test_support::TempDir dir;
  dir.MakeDir("out");
  BundleChoice c = ChooseBundle("OUT\\", "0A1F3C7E", "TU");
  EXPECT_TRUE(c.found && c.is_new);
  EXPECT_EQ(c.name, "0A1F3C7E.TU0");
  dir.Write("out/0A1F3C7E.TU0", "");
  dir.Write("out/0A1F3C7E.TU1", "12345");
  c = ChooseBundle("OUT\\", "0A1F3C7E", "TU");
  EXPECT_TRUE(c.found && !c.is_new);
  EXPECT_EQ(c.name, "0A1F3C7E.TU1");
  EXPECT_EQ(c.length, 5u);
  // Once the upper-case file is removed, only this empty one holds the name; it must count as
  // emptied, or TU1 would be offered again as new.
  dir.Write("out/0a1f3c7e.tu1", "");  // emptied, in the case a Linux mailer writes
  std::filesystem::remove(dir.path() + "/out/0A1F3C7E.TU1");
  c = ChooseBundle("OUT\\", "0A1F3C7E", "TU");
  EXPECT_TRUE(c.found && c.is_new);
  EXPECT_EQ(c.name, "0A1F3C7E.TU2");
  for (int d = 0; d <= 9; ++d) dir.Write("out/0A1F3C7E.TU" + std::to_string(d), "");
  c = ChooseBundle("OUT\\", "0A1F3C7E", "TU");
  EXPECT_TRUE(c.found && c.is_new) << "a letter once the digits are emptied";
  EXPECT_EQ(c.name, "0A1F3C7E.TUA");
  dir.Write("out/0a1f3c7e.tua", "");
  dir.Write("out/0a1f3c7e.tub", "zip");
  c = ChooseBundle("OUT\\", "0A1F3C7E", "TU");
  EXPECT_TRUE(c.found && !c.is_new) << "a mailer's lower-case letter bundle is added to";
  EXPECT_EQ(c.name, "0A1F3C7E.TUB");
  for (const char s : kBundleSequence) dir.Write("out/0A1F3C7E.TU" + std::string(1, s), "");
  // The loop has emptied the 36 upper-case names, but the lower-case tub still holds three bytes
  // and could pass for a bundle to add to.
  std::filesystem::remove(dir.path() + "/out/0a1f3c7e.tua");
  std::filesystem::remove(dir.path() + "/out/0a1f3c7e.tub");
  EXPECT_FALSE(ChooseBundle("OUT\\", "0A1F3C7E", "TU").found);
}

TEST(RemoveEmptyBundlesTest, EmptyBundlesOfOtherDaysOnly) {
  test_support::TempDir dir;
  dir.MakeDir("out");
  for (const char* name : {"A.MO0", "B.SU9", "C.TU0", "E.TU3"})
    dir.Write("out/" + std::string(name), "");
  dir.Write("out/D.MO1", "full");
  // Being empty is not enough to be deleted: this extension is no day code with a sequence
  // character.
  dir.Write("out/README.TXT", "");
  RemoveEmptyBundles("OUT\\", "TU");
  EXPECT_FALSE(dir.Exists("out/A.MO0"));
  EXPECT_FALSE(dir.Exists("out/B.SU9"));
  EXPECT_TRUE(dir.Exists("out/C.TU0")) << "today's empty bundle stays";
  EXPECT_TRUE(dir.Exists("out/E.TU3"));
  EXPECT_TRUE(dir.Exists("out/D.MO1"));
  EXPECT_TRUE(dir.Exists("out/README.TXT"));
}

TEST(AnnouncementTest, GoldenBytes) {
  const platform::LocalTime now{2026, 12, 22, 9, 7, 5, 2, 0};
  const std::string bytes = AnnouncementBytes(Header(3, 4), "C:\\FIDO\\OUT\\0A1F3C7E.TU0", now);
  // Text fields are NUL-filled to fixed widths: 7 + 29 and 5 + 31 make 36 each, the 24-character
  // path + 48 makes 72, the date 19 + 1 makes 20. The numbers therefore begin at offset 164.
  std::string expected = "ARCmail" + std::string(29, '\0') + "Sysop" + std::string(31, '\0') +
                         "C:\\FIDO\\OUT\\0A1F3C7E.TU0" + std::string(48, '\0') +
                         "22 Dec 26  09:07:05" + std::string(1, '\0');
  expected +=
      std::string("\x00\x00\x05\x00\xb3\x15\x00\x00\x18\x01\x18\x01", 12);  // read .. dest net
  // The attribute word 0x0191, low byte first, is 0x001 private + 0x010 file attached + 0x080
  // kill/sent + 0x100 local.
  expected += std::string(8, '\0') + std::string("\x00\x00\x91\x01\x00\x00", 6);
  // The literals break after \x01 where an F follows, since \x01F would be read as a single
  // hexadecimal escape.
  expected +=
      "\x01INTL 2:280/5 2:280/5555\r\x01"
      "FMPT 3\r\x01TOPT 4\r\x01"
      "FLAGS TFS\r"
      "\x01TID: " +
      frame::ProgramName() + " v1.01\r";
  EXPECT_EQ(bytes, expected);
  // No point, no FMPT/TOPT; a subject past 72 bytes is cut.
  const std::string plain = AnnouncementBytes(Header(0, 0), std::string(80, 'P'), now);
  EXPECT_EQ(plain.substr(72, 72), std::string(72, 'P'));
  // The header ends at 164 + 12 + 8 + 6 = 190; comparing from there to the end also shows that no
  // NUL follows.
  EXPECT_EQ(plain.substr(190),
            "\x01INTL 2:280/5 2:280/5555\r\x01"
            "FLAGS TFS\r"
            "\x01TID: " +
                frame::ProgramName() + " v1.01\r");
}

}  // namespace
}  // namespace quasp::scan
