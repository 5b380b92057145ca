/*
 * Checks that a note comes back unchanged from encoding and decoding, and that damaged, cut or
 * ill-formed notes decode to nothing.
 */
#include "bso/netmail_packing.h"

#include <gtest/gtest.h>

namespace quasp::bso {
namespace {

TEST(NetmailNote, RoundTripAndDamage) {
  const NetmailNote note{"/srv/out/01180005.out.qtmp", {"2.MSG", "10.MSG"}};
  const std::string bytes = EncodeNetmailNote(note);
  // Each NUL is written with three octal digits so that the digit opening the next name is not
  // read into it; 26 + 1, 5 + 1 and 6 + 1 bytes make the 40.
  EXPECT_EQ(bytes.substr(0, bytes.size() - 4),
            std::string("/srv/out/01180005.out.qtmp\0002.MSG\00010.MSG\0", 40));
  const std::optional<NetmailNote> back = DecodeNetmailNote(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->temporary, note.temporary);
  EXPECT_EQ(back->names, note.names);

  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] ^= 0x20;
    EXPECT_FALSE(DecodeNetmailNote(damaged).has_value()) << "byte " << i;
  }
  EXPECT_FALSE(DecodeNetmailNote(bytes.substr(0, bytes.size() - 1)).has_value());
  // This note and the next carry a matching hash, so only their contents can get them refused.
  EXPECT_FALSE(DecodeNetmailNote(EncodeNetmailNote({"out/x.qtmp", {"2.MSG"}})).has_value())
      << "a relative temporary";
  EXPECT_FALSE(DecodeNetmailNote(EncodeNetmailNote({"/o/x.qtmp", {"../2.MSG"}})).has_value());
}

}  // namespace
}  // namespace quasp::bso
