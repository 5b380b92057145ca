#include "frame/fixed_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/text.h"
#include "platform/binary_file.h"
#include "tests/support/temp_dir.h"

namespace quasp::frame {
namespace {

using test_support::TempDir;

TEST(FixedFields, LengthFields) {
  EXPECT_EQ(ToLengthField("Sysop", 36), "\x05Sysop" + std::string(30, '\0'));
  // At most n - 1 characters fit beside the length byte.
  EXPECT_EQ(ToLengthField("abcdef", 4),
            "\x03"
            "abc");
  EXPECT_EQ(ToLengthField("", 3), std::string(3, '\0'));
  EXPECT_EQ(ToLengthField(std::string(300, 'x'), 400).substr(0, 1), "\xFF");
  // Written over a longer field's bytes, the rest is NUL again; the byte
  // after the field stays.
  std::string room = ToLengthField("Long sender name", 36) + "!";
  PutLengthField("Sysop", room.data(), 36);
  EXPECT_EQ(room, ToLengthField("Sysop", 36) + "!");
  EXPECT_EQ(FromLengthField("\x05SysopXX\0\0"), "Sysop");
  EXPECT_EQ(FromLengthField(ToLengthField("Sysop", 36)), "Sysop");
  // A length byte larger than the field takes only what the field holds.
  EXPECT_EQ(FromLengthField("\x09"
                            "abc"),
            "abc");
  EXPECT_EQ(FromLengthField(""), "");
}

TEST(FixedFields, PaddedFieldsAndByteFilters) {
  EXPECT_EQ(PadNul("AB", 4), std::string("AB\0\0", 4));
  EXPECT_EQ(PadNul("ABCDEF", 4), "ABCD");
  EXPECT_EQ(PadBlanks("AB", 4), "AB  ");
  EXPECT_EQ(PadBlanks("ABCDEF", 4), "ABCD");
  EXPECT_EQ(NulTrim(std::string("name\0junk", 9)), "name");
  EXPECT_EQ(NulTrim("whole"), "whole");
  EXPECT_EQ(StripSoftReturns("a\x8D"
                             "b\x8D\r"),
            "ab\r");
  EXPECT_EQ(StripLineFeeds("a\r\nb\n"), "a\rb");
}

TEST(FixedFields, KludgeAndNulTextInAFile) {
  TempDir dir;
  {
    platform::BinaryFile file("K.BIN", platform::BinaryFile::Mode::kCreate);
    PutKludge("MSGID: 2:280/5 1234abcd", file);
    file.Write(std::string("first\0second\0tail", 17));
  }
  EXPECT_EQ(dir.Read("K.BIN").substr(0, 25), "\x01MSGID: 2:280/5 1234abcd\r");
  platform::BinaryFile file("K.BIN", platform::BinaryFile::Mode::kRead);
  file.Seek(25);
  EXPECT_EQ(ReadNulText(file), "first");
  EXPECT_EQ(ReadNulText(file), "second");
  EXPECT_EQ(ReadNulText(file), "tail");  // the end of the file ends it too
  EXPECT_EQ(ReadNulText(file), "");
}

}  // namespace
}  // namespace quasp::frame
