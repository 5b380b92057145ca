/*
 * Encodes one area, compares both records with their expected bytes, then decodes them and encodes
 * the result again.
 */
#include "config/area_table.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/fixed_fields.h"
#include "platform/coding.h"

namespace quasp::config {
namespace {

TEST(AreaRecordCoding, GoldenBytesAndRoundTrip) {
  AreaRecord area = BlankArea();
  area.AreaTag = "FIDONET.CHAT";
  area.AreaDesc = "Chat";
  area.Uplink.zone = 2, area.Uplink.net = 280, area.Uplink.node = 1, area.Uplink.point = 0;
  area.Aka.zone = 2, area.Aka.net = 280, area.Aka.node = 5555, area.Aka.point = 1;
  area.BaseNumber = 12;
  area.MsgsToKeep = 300;
  area.KeepSeenBy = true;
  area.AreaOrigin = "Origin";
  area.AreaTear = std::string(25, 't');  // longer than its field

  const std::string record = EncodeAreaRecord(area);
  ASSERT_EQ(record.size(), kAreaRecordSize);
  EXPECT_EQ(record.substr(0, 40), frame::PadBlanks("FIDONET.CHAT", 40));
  EXPECT_EQ(record.substr(40, 40), frame::PadBlanks("Chat", 40));
  // Numbers are stored low byte first: net 280 is 0x0118, so 18 01; node 5555 is 0x15B3, so b3 15;
  // 300 messages are 2c 01, and a true KeepSeenBy is -1, so ff ff. The length 22 is given because
  // the literal contains NUL bytes, and the first would otherwise end the string.
  EXPECT_EQ(record.substr(80, 22), std::string("\x02\x00\x18\x01\x01\x00\x00\x00"
                                               "\x02\x00\x18\x01\xb3\x15\x01\x00"
                                               "\x0c\x00\x2c\x01\xff\xff",
                                               22));
  const std::string text = EncodeAreaTextRecord(area);
  EXPECT_EQ(text, frame::PadBlanks("Origin", 60) + std::string(20, 't'));

  AreaRecord back = DecodeAreaEntry(platform::FixedSpan<kAreaQspEntrySize>(record + text));
  EXPECT_EQ(back.AreaTag, "FIDONET.CHAT");  // without the padding
  EXPECT_EQ(back.AreaOrigin, "Origin");
  EXPECT_EQ(back.Aka.node, 5555);
  EXPECT_TRUE(back.KeepSeenBy);
  EXPECT_EQ(back.AreaTear, std::string(20, 't'));
  // The tear line lost five characters in the first encoding, but a decoded record fits its
  // fields, so the second encoding must match byte for byte.
  EXPECT_EQ(EncodeAreaRecord(back) + EncodeAreaTextRecord(back), record + text);
}

}  // namespace
}  // namespace quasp::config
