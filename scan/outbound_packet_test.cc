/*
 * Tests an outbound packet from its name and header bytes, through appending with SelectPacket and
 * ending with CloseOffPackets, to the repair of one that a killed run left. Area supplies the
 * addresses that choose a packet, and Message builds a packed message in the form the repair
 * walks. The PacketListTest cases pin the clock through QUASP_NOW and work on real files in a
 * temporary directory, so file names can be compared exactly.
 */
#include "scan/outbound_packet.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include "tests/support/temp_dir.h"

namespace quasp::scan {
namespace {

// Only the uplink's point varies. SelectPacket compares zone, net, node and point, so areas made
// with different points get different packets.
config::AreaRecord Area(int16_t uplink_point) {
  config::AreaRecord area = config::BlankArea();
  area.Uplink.zone = 2;
  area.Uplink.net = 280;
  area.Uplink.node = 5;
  area.Uplink.point = uplink_point;
  area.Aka.zone = 2;
  area.Aka.net = 280;
  area.Aka.node = 5555;
  return area;
}

// 23:59:59.00 is 86399 * 20 = 1727980 twentieths, 1A5DEC in hexadecimal.
TEST(PacketNameTest, DayAndTwentiethsOfASecond) {
  struct Case {
    int hour, minute, second, hundredths;
    const char* expected;
  } cases[] = {
      {0, 0, 0, 0, "07000000.PKT"},     {23, 59, 59, 0, "071A5DEC.PKT"},
      {23, 59, 59, 99, "071A5E00.PKT"},  // 1727999.8 rounds up
      {0, 0, 0, 2, "07000000.PKT"},      // 0.4 rounds down
      {0, 0, 0, 3, "07000001.PKT"},      // 0.6 rounds up
  };
  for (const Case& c : cases) {
    platform::LocalTime t{2026, 12, 7, c.hour, c.minute, c.second, 1, c.hundredths};
    EXPECT_EQ(PacketNameAt(t.day, node::TwentiethsOfDay(t)), c.expected)
        << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
  }
  // A time of day stays far below this value. 0x1234567 % 0x1000000 leaves 0x234567, so the name
  // keeps its eight characters before the dot.
  EXPECT_EQ(PacketNameAt(31, 0x1234567), "31234567.PKT") << "rightmost six digits";
}

TEST(OutboundPacketHeaderTest, GoldenBytes) {
  config::AreaRecord area = Area(3);
  area.Aka.point = 4;
  platform::LocalTime t{2026, 1, 21, 14, 5, 9, 1, 0};
  char bytes[fido::kPacketHeaderSize];
  fido::EncodePacketHeader(OutboundPacketHeader(area, t), bytes);
  // Words are little-endian: node 5555 is 0x15B3, stored as B3 15, and net 280 is stored as 18 01.
  // Months count from 0, so January is 00 00. The length 58 has to be given because the literal is
  // full of NULs.
  const std::string expected(
      "\xb3\x15\x05\x00\xea\x07\x00\x00\x15\x00\x0e\x00\x05\x00\x09\x00"  // nodes, date, time
      "\x00\x00\x02\x00\x18\x01\x18\x01\x00\x00"                          // baud, type, nets
      "\x00\x00\x00\x00\x00\x00\x00\x00"                                  // password
      "\x02\x00\x02\x00\x00\x00\x00\x01\x00\x00\x01\x00"                  // zones, aux, capability
      "\x02\x00\x02\x00\x04\x00\x03\x00\x00\x00\x00\x00",
      58);
  EXPECT_EQ(std::string(bytes, sizeof bytes), expected);
}

class PacketListTest : public ::testing::Test {
 protected:
  // 14:05:09 is 50709 seconds or 1014180 twentieths, F79A4 in hexadecimal, so the clock's own name
  // on day 21 is 210F79A4.PKT.
  void SetUp() override { setenv("QUASP_NOW", "2026-12-21 14:05:09", 1); }
  void TearDown() override { unsetenv("QUASP_NOW"); }
  test_support::TempDir dir_;
  node::OutboundIds ids_;
};

TEST_F(PacketListTest, OnePacketPerUplinkAndNeverAnExistingName) {
  // Occupies the name the pinned clock gives, which moves the two new packets on to ...A5 and
  // ...A6.
  dir_.Write("210F79A4.PKT", "older packet");
  PacketList list(ids_);
  list.SelectPacket(Area(0)).Write("a");
  list.SelectPacket(Area(1)).Write("b");    // differs only in the point
  config::AreaRecord other_area = Area(0);  // another area, same uplink, another AKA
  other_area.Aka.node = 7777;
  // The second packet is open by now, so SelectPacket has to reopen the first and seek to its end;
  // otherwise "c" would not land right behind "a".
  list.SelectPacket(other_area).Write("c");
  list.CloseOffPackets();
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].name, "210F79A5.PKT");
  EXPECT_EQ(list.entries()[1].name, "210F79A6.PKT");
  EXPECT_EQ(dir_.Read("210F79A4.PKT"), "older packet");
  const std::string first = dir_.Read("210F79A5.PKT");
  ASSERT_EQ(first.size(), 58u + 4u);
  EXPECT_EQ(first.substr(58), std::string("ac\0\0", 4));
  EXPECT_EQ(first.substr(0, 2), std::string("\xb3\x15", 2)) << "origin from the area that made it";
  EXPECT_EQ(dir_.Read("210F79A6.PKT").substr(58), std::string("b\0\0", 3));
}

// A 34-byte packed header that starts with type word 2, then four NUL-ended fields. WalkPacket
// counts the message as whole only when it finds all four NULs.
std::string Message(const std::string& text) {
  return std::string("\x02\x00", 2) + std::string(32, '\x01') + "to" + '\0' + "from" + '\0' +
         "subj" + '\0' + text + '\0';
}

TEST_F(PacketListTest, LeftoverPacketsCutBackToTheirLastWholeMessage) {
  // The filler can be anything: the walk starts behind the 58 header bytes and does not read them.
  const std::string header(58, 'H');
  const std::string one = Message("AREA:X\rfirst\r"), two = Message("AREA:X\rsecond\r");
  const std::string marker("\0\0", 2);
  struct Case {
    const char* label;
    std::string bytes;
    LeftoverState state;
    std::string after;  // "" when deleted
    int whole;
  } cases[] = {
      {"closed", header + one + marker, LeftoverState::kClosed, header + one + marker, 1},
      {"no marker", header + one + two, LeftoverState::kMarkerAdded, header + one + two + marker,
       2},
      {"header only", header, LeftoverState::kMarkerAdded, header + marker, 0},
      {"torn text", header + one + two.substr(0, two.size() - 3), LeftoverState::kCutBack,
       header + one + marker, 1},
      {"torn packed header", header + one + two.substr(0, 20), LeftoverState::kCutBack,
       header + one + marker, 1},
      {"one stray byte", header + one + "\x02", LeftoverState::kCutBack, header + one + marker, 1},
      {"garbage type", header + one + "\x07\x00garbage", LeftoverState::kCutBack,
       header + one + marker, 1},
      {"torn header", header.substr(0, 30), LeftoverState::kNoHeader, "", 0},
  };
  // In "torn text" the first message is 61 bytes, so the last whole end is 58 + 61 = 119; the file
  // is cut there and the marker makes it 121 bytes.
  for (const Case& c : cases) {
    dir_.Write("01000001.PKT", c.bytes);
    // ids_ must not name this packet as closed, or CloseOffLeftover would return kClosed without
    // reading the file.
    const LeftoverResult result = CloseOffLeftover(ids_, "01000001.PKT");
    EXPECT_EQ(result.state, c.state) << c.label;
    EXPECT_EQ(result.whole_messages, c.whole) << c.label;
    EXPECT_EQ(dir_.Read("01000001.PKT"), c.after) << c.label;
    EXPECT_EQ(dir_.Exists("01000001.PKT"), !c.after.empty()) << c.label;
  }
}

}  // namespace
}  // namespace quasp::scan
