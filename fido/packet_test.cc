/*
 * Tests the packet codec from both ends: known field values must land at fixed byte offsets, and
 * encoded bytes must decode and encode again to the same bytes. Whole packets come from
 * PacketWriter and are walked with one running position, each read starting where the last one
 * stopped. The date tests split packed values into their bit fields through Unpack, so a failure
 * names the wrong field. The arrival date test pins the clock through an environment variable and
 * clears it again.
 */
#include "fido/packet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/coding.h"
#include "platform/system.h"

namespace quasp::fido {
namespace {

struct DosFields {
  int year, month, day, hour, minute, two_seconds;  // year counted from 1980
};

// Bits from the top: 7 year, 4 month, 5 day, 5 hour, 6 minute, 5 seconds. The last field counts
// two-second units, so 36 seconds unpacks as 18.
DosFields Unpack(uint32_t p) {
  return {static_cast<int>(p >> 25),          static_cast<int>((p >> 21) & 0x0F),
          static_cast<int>((p >> 16) & 0x1F), static_cast<int>((p >> 11) & 0x1F),
          static_cast<int>((p >> 5) & 0x3F),  static_cast<int>(p & 0x1F)};
}

// Returns the text at *pos and leaves *pos just past its NUL, so calls in a row read consecutive
// strings. A NUL must follow *pos.
std::string ReadNul(const std::string& bytes, size_t* pos) {
  size_t nul = bytes.find('\0', *pos);
  std::string s = bytes.substr(*pos, nul - *pos);
  *pos = nul + 1;
  return s;
}

// Month 2 is March, as the packet header counts from 0. The point of -1 checks that a negative
// value survives encoding.
PacketHeader SampleHeader() {
  PacketHeader h;
  h.orig_node = 5, h.dest_node = 1, h.year = 1995, h.month = 2, h.day = 5;
  h.hour = 14, h.minute = 7, h.second = 36, h.orig_net = 280, h.dest_net = 281;
  h.orig_zone_q = 2, h.dest_zone_q = 2, h.orig_zone = 2, h.dest_zone = 2;
  h.orig_point = 7, h.dest_point = -1;
  return h;
}

TEST(PacketFormat, HeaderGoldenBytesAndRoundTrip) {
  PacketHeader h = SampleHeader();
  // Never checked by the reader: a type 0, a password and odd capabilities
  // must survive decoding like any other field.
  h.packet_type = 0;
  // Two bytes shorter than its field, so the encoder has to pad it with NULs.
  h.password = "SECRET";
  // The two capability words differ, so writing one in the other's place would show.
  h.capability = 0x1234;
  h.capability_swapped = 0xABCD;
  h.product_data = "ABCD";
  char bytes[kPacketHeaderSize];
  EncodePacketHeader(h, bytes);

  EXPECT_EQ(platform::DecodeFixed16(bytes + 0), 5);
  EXPECT_EQ(platform::DecodeFixed16(bytes + 20), 280);
  EXPECT_EQ(platform::DecodeFixed16(bytes + 18), 0);
  EXPECT_EQ(std::string(bytes + 26, 8), std::string("SECRET\0\0", 8));
  EXPECT_EQ(platform::DecodeFixed16(bytes + 40), 0xABCD);
  EXPECT_EQ(platform::DecodeFixed16(bytes + 44), 0x1234);
  // Read as signed: the same two bytes read unsigned would be 65535.
  EXPECT_EQ(platform::DecodeInt16(bytes + 52), -1);
  EXPECT_EQ(std::string(bytes + 54, 4), "ABCD");

  PacketHeader back = DecodePacketHeader(bytes);
  EXPECT_EQ(back.packet_type, 0);
  EXPECT_EQ(back.password, std::string("SECRET\0\0", 8));
  EXPECT_EQ(back.capability, 0x1234);
  // Encoding the decoded header again compares all 58 bytes, which also covers the fields not
  // checked by name above.
  char again[kPacketHeaderSize];
  EncodePacketHeader(back, again);
  EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(again, sizeof again));
}

TEST(PacketFormat, WrittenPacketParsesBackByteForByte) {
  PacketWriter writer(SampleHeader());
  PackedMessage netmail;
  netmail.header.orig_node = 5, netmail.header.dest_node = 1;
  netmail.header.orig_net = 280, netmail.header.dest_net = 281;
  netmail.header.attribute = 0x0013;
  netmail.header.date = std::string("05 Mar 95  14:07:36\0", 20);
  netmail.to = "Sysop", netmail.from = "Joe", netmail.subject = "hi";
  netmail.text = "Hello\r";
  // The echo goes in first, so its header sits at offset 58 and the netmail follows it.
  writer.AddEcho("ECHO", "All", "Ann", "Subj", "Body\r").Add(netmail);
  const std::string packet = writer.Bytes();

  PacketHeader header = DecodePacketHeader(platform::FixedSpan<kPacketHeaderSize>(packet));
  EXPECT_EQ(header.orig_net, 280);
  ASSERT_EQ(writer.MessageOffsets().size(), 2u);
  EXPECT_EQ(writer.MessageOffsets()[0], kPacketHeaderSize);

  size_t pos = kPacketHeaderSize;
  PackedMessageHeader first =
      DecodePackedHeader(platform::FixedSpan<kPackedHeaderSize>(packet, pos));
  EXPECT_EQ(first.type, kPackedMessageType);
  pos += kPackedHeaderSize;
  // The strings must be read in their packet order (to, from, subject, text), since each call
  // moves pos.
  EXPECT_EQ(ReadNul(packet, &pos), "All");
  EXPECT_EQ(ReadNul(packet, &pos), "Ann");
  EXPECT_EQ(ReadNul(packet, &pos), "Subj");
  EXPECT_EQ(ReadNul(packet, &pos), "AREA:ECHO\rBody\r");

  // 58 + 34 for the headers, then 4 + 4 + 5 + 16 for the strings with their NULs, gives 121. The
  // test stops here on a mismatch, because the reads below start at pos.
  ASSERT_EQ(pos, writer.MessageOffsets()[1]);
  PackedMessageHeader second =
      DecodePackedHeader(platform::FixedSpan<kPackedHeaderSize>(packet, pos));
  EXPECT_EQ(second.attribute, 0x0013);
  EXPECT_EQ(second.dest_net, 281);
  EXPECT_EQ(second.date, netmail.header.date);
  char reencoded[kPackedHeaderSize];
  EncodePackedHeader(second, reencoded);
  EXPECT_EQ(std::string(reencoded, kPackedHeaderSize), packet.substr(pos, kPackedHeaderSize));
  pos += kPackedHeaderSize;
  for (const char* s : {"Sysop", "Joe", "hi", "Hello\r"}) EXPECT_EQ(ReadNul(packet, &pos), s);

  EXPECT_EQ(packet.substr(pos), std::string(kEndOfPacket));
  // pos now stands on the marker, so everything before it must equal the unterminated packet.
  EXPECT_EQ(writer.Unterminated(), packet.substr(0, pos));
}

// The zone at offset 46 wins when both are set (3 and 2 give "2:"); the one at 34 counts only when
// the other is 0.
TEST(PacketFormat, SourceAddressText) {
  struct Case {
    int16_t zone_q, zone, point;
    const char* text;
  } cases[] = {
      {0, 0, 0, "280/5.0"},
      {3, 2, 0, "2:280/5.0"},
      {3, 0, 0, "3:280/5.0"},
      {0, 2, 9, "2:280/5.9"},
  };
  for (const Case& c : cases) {
    PacketHeader h;
    h.orig_net = 280, h.orig_node = 5;
    h.orig_zone_q = c.zone_q, h.orig_zone = c.zone, h.orig_point = c.point;
    EXPECT_EQ(SourceAddressText(h), c.text) << c.zone_q << "/" << c.zone << "/" << c.point;
  }
}

// Expected years count from 1980: 95 is 15, while 05 means 2005 and gives 25. Odd seconds round
// down, so 59 becomes 29. An all-NUL text has year 00, which is 2000 and so 20.
TEST(PacketFormat, ParseFidoDate) {
  struct Case {
    std::string text;
    DosFields want;
  } cases[] = {
      {"05 Mar 95  14:07:36", {15, 3, 5, 14, 7, 18}},
      {"31 dec 99  23:59:59", {19, 12, 31, 23, 59, 29}},
      {"05 Xyz 95  14:07:36", {15, 1, 5, 14, 7, 18}},  // unknown month
      {"01 Jan 05  00:00:00", {25, 1, 1, 0, 0, 0}},    // before 80: 2005
      {"01 Jan 79  00:00:00", {99, 1, 1, 0, 0, 0}},
      {"01 Jan 80  00:00:00", {0, 1, 1, 0, 0, 0}},
      {"05 Mar 95", {15, 3, 5, 0, 0, 0}},              // time missing
      {"05 Mar 95  ab:07:xx", {15, 3, 5, 0, 7, 0}},    // non-numeric parts
      {std::string(20, '\0'), {20, 1, 0, 0, 0, 0}},    // nothing at all
      {" 5 Mar 95   9:07:36", {15, 3, 5, 9, 7, 18}},   // blank-padded numbers
      {"05 nfe 95  14:07:36", {15, 2, 5, 14, 7, 18}},  // letters across two names
      {"123 Mar 95  14:07:36", {29, 1, 27, 1, 0, 0}},  // a long day shifts the rest
  };
  for (const Case& c : cases) {
    DosFields got = Unpack(ParseFidoDate(c.text));
    EXPECT_EQ(got.year, c.want.year) << c.text;
    EXPECT_EQ(got.month, c.want.month) << c.text;
    EXPECT_EQ(got.day, c.want.day) << c.text;
    EXPECT_EQ(got.hour, c.want.hour) << c.text;
    EXPECT_EQ(got.minute, c.want.minute) << c.text;
    EXPECT_EQ(got.two_seconds, c.want.two_seconds) << c.text;
  }
}

TEST(PacketFormat, FidoDateTextOfPackedDate) {
  uint32_t packed = ParseFidoDate("05 Mar 95  14:07:36");
  // The explicit length of 20 keeps the closing NUL in the expected string.
  EXPECT_EQ(FidoDateText(packed), std::string("05 Mar 95  14:07:36\0", 20));
  uint32_t y2k = ParseFidoDate("29 Feb 00  00:00:02");
  EXPECT_EQ(FidoDateText(y2k), std::string("29 Feb 00  00:00:02\0", 20));
  EXPECT_EQ(FidoDateText(0).substr(3, 3), "???");  // month 0 has no name
  // Every field at its widest: still two digits each, the month unnamed.
  EXPECT_EQ(FidoDateText(0xFFFFFFFF), std::string("31 ??? 07  31:63:62\0", 20));
  // 79 is stored as 99 years after 1980, that is 2079, and must come back as 79.
  EXPECT_EQ(FidoDateText(ParseFidoDate("01 Dec 79  09:05:00")),
            std::string("01 Dec 79  09:05:00\0", 20));
}

// The pinned clock moves on with the time the process has run, so the time
// of day is compared with the clock read just before.
TEST(PacketFormat, ArrivalDateIsNowPacked) {
  setenv("QUASP_NOW", "2026-12-21 14:05:09", 1);
  // Read before ArrivalDate, so the packed time can't be earlier than this one except through the
  // halving of seconds.
  platform::LocalTime before = platform::Now();
  DosFields got = Unpack(ArrivalDate());
  unsetenv("QUASP_NOW");
  EXPECT_EQ(got.year, 46);  // 2026 through the two-digit year window
  EXPECT_EQ(got.month, 12);
  EXPECT_EQ(got.day, 21);
  int was = before.hour * 3600 + before.minute * 60 + before.second;
  int is = got.hour * 3600 + got.minute * 60 + 2 * got.two_seconds;
  // With 9 seconds on the clock, the packed 4 units read back as 8, one second less.
  EXPECT_GE(is, was - 1);  // seconds are halved
  // The two seconds above leave room for the clock moving on between the two reads.
  EXPECT_LE(is, was + 2);
}

}  // namespace
}  // namespace quasp::fido
