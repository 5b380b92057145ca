/*
 * Tests of the buffer a tossed message's text goes through, from the raw packet bytes to the text
 * stored in a message base. The first three tests load small hand-made files and check the cleaned
 * text, its length and the position after its NUL. The last two run StoreTossedMessage on a whole
 * packet, where each call must leave the file at the spot the next one starts from. The fixture's
 * one buffer serves every load of a test, so what it tells is that of the latest text.
 */
#include "toss/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/ezycom_store.h"
#include "fido/packet.h"
#include "msgbase/base_store.h"
#include "node/node.h"
#include "tests/support/temp_dir.h"

namespace quasp::toss {
namespace {

using platform::BinaryFile;

// The text as Load leaves it, from a file holding `bytes` with the text
// at `offset`.
struct Loaded {
  std::string text;
  int32_t length;
  bool fits;
  // Counted in raw file bytes, so it can exceed offset plus length: "Hello\r\nWorld\r" cleans to
  // 12 bytes, yet its end is 14, for the line feed and the NUL.
  uint64_t end;
};

class TextBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.bases.Close();
    dir_.MakeDir("MSGBASE");
    node_.settings.msgbase = "MSGBASE\\";
    node_.areas.Allocate(5);
    ASSERT_EQ(text_.Allocate(node_.settings.max_msg_size), std::nullopt);
  }
  void TearDown() override { node_.bases.Close(); }

  // The text is copied out because Text() is only a view into the block, which the next load
  // overwrites. The buffer itself keeps the text, so a test can go on with StripSeenBy().
  Loaded Load(const std::string& bytes, uint64_t offset = 0) {
    dir_.Write("IN.PKT", bytes);
    BinaryFile file("IN.PKT", BinaryFile::Mode::kRead);
    Loaded l;
    l.length = text_.Load(file, offset);
    l.text = std::string(text_.Text());
    l.fits = text_.Fits();
    l.end = text_.End();
    return l;
  }

  // An area of the table on base `base`.
  int AddArea(int base, bool keep_seen_by) {
    config::AreaRecord a = config::BlankArea();
    a.BaseNumber = static_cast<int16_t>(base);
    a.KeepSeenBy = keep_seen_by;
    return node_.areas.Add(a);
  }

  // Message k of base 1.
  msgbase::Message Header(int k) { return node_.bases.Open(1).Read(k); }
  // Its stored text, with the NUL after it.
  std::string StoredText(int k) {
    msgbase::Message m = Header(k);
    // The stored length leaves out the NUL, so one more byte is asked for to show that it was
    // written too.
    m.text_length += 1;
    std::string room;
    return std::string(node_.bases.Open(1).ReadText(m, &room));
  }

  // Members are destroyed in reverse order, so the directory outlives the node working in it;
  // store_ must likewise stand before node_, which is built from it.
  test_support::TempDir dir_;
  ezycom::EzycomStore store_;
  node::Node node_{store_};
  TextBuffer text_;
};

TEST_F(TextBufferTest, LoadTextCleansAndStopsAtTheNul) {
  // Byte counts are given explicitly because a plain literal would end at its first NUL. The soft
  // return literal is split since \x8D would otherwise take the "f" of "ft" as another hex digit.
  struct Case {
    const char* label;
    std::string bytes;
    uint64_t offset;
    std::string text;
    uint64_t end;
  } cases[] = {
      {"line feeds", std::string("Hello\r\nWorld\r\0next", 19), 0, "Hello\rWorld\r", 14},
      {"soft returns anywhere",
       std::string("so\x8D"
                   "ft\r\x8Dline\x8D\0",
                   12),
       0, "soft\rline", 12},
      {"from an offset", std::string("HDRtext\0", 8), 3, "text", 8},
      {"end of file without NUL", "last text", 0, "last text", 9},
      {"empty text", std::string("\0\0", 2), 0, "", 1},
  };
  for (const Case& c : cases) {
    Loaded l = Load(c.bytes, c.offset);
    EXPECT_EQ(l.text, c.text) << c.label;
    EXPECT_EQ(l.length, static_cast<int32_t>(c.text.size())) << c.label;
    EXPECT_TRUE(l.fits) << c.label;
    EXPECT_EQ(l.end, c.end) << c.label;
  }
}

// The text fills one read of kTextReadSize exactly, so its NUL, at byte 1024, comes only with the
// second read and the end is 1025.
TEST_F(TextBufferTest, TextOfOneWholeReadNeedsASecond) {
  std::string text(1024, 'x');
  Loaded l = Load(text + std::string("\0after", 6));
  EXPECT_EQ(l.length, 1024);
  EXPECT_EQ(l.text, text);
  EXPECT_EQ(l.end, 1025u);
}

TEST_F(TextBufferTest, StripSeenBy) {
  struct Case {
    const char* label;
    std::string text, want;
  } cases[] = {
      {"two lines at the end", "Body\rSEEN-BY: 1/2 3\rSEEN-BY: 4/5\r", "Body\r"},
      {"last line without CR", "Body\rSEEN-BY: 1/2 3", "Body"},
      {"lines after are kept", "A\rSEEN-BY: 1/2\r\x01PATH: 1/2\r", "A\r\x01PATH: 1/2\r"},
      {"plus sign and lower case", "A\rSEEN+BY: 1/2\rseen-by: 1/2\r",
       "A\rSEEN+BY: 1/2\rseen-by: 1/2\r"},
      {"at the very start", "SEEN-BY: 1/2\rBody\r", "SEEN-BY: 1/2\rBody\r"},
  };
  for (const Case& c : cases) {
    Load(c.text + std::string(1, '\0'));
    EXPECT_EQ(text_.StripSeenBy(), static_cast<int32_t>(c.want.size())) << c.label;
    EXPECT_EQ(text_.Text(), c.want) << c.label;
  }
}

TEST_F(TextBufferTest, StoredWithPrefixAndNulAfterTheLastMessage) {
  const std::string kept_seen_by = "Hi\rSEEN-BY: 1/2\r";
  const std::string file = std::string("Body\r\nSEEN-BY: 1/2\r\0", 20) + kept_seen_by + '\0';
  dir_.Write("IN.PKT", file);
  const int strips = AddArea(1, false);
  // Both areas share base 1 and differ only in KeepSeenBy, so the second message lands right
  // behind the first in the same text file.
  const int keeps = AddArea(1, true);
  BinaryFile packet("IN.PKT", BinaryFile::Mode::kRead);

  ASSERT_TRUE(StoreTossedMessage(node_.bases, text_, node_.areas.area(strips), "", packet, 0));
  // The position follows the 20 raw bytes, not the 5 left after cleaning.
  EXPECT_EQ(packet.Position(), 20u);
  ASSERT_TRUE(StoreTossedMessage(node_.bases, text_, node_.areas.area(keeps), "\r * Dupe in X\r\r",
                                 packet, 20));
  EXPECT_EQ(packet.Position(), file.size());

  ASSERT_EQ(node_.bases.Open(1).Count(), 2);
  EXPECT_EQ(StoredText(1), std::string("Body\r\0", 6));
  EXPECT_EQ(Header(1).text_start, 0);
  EXPECT_EQ(Header(1).text_length, 5);
  EXPECT_EQ(StoredText(2), "\r * Dupe in X\r\r" + kept_seen_by + '\0');
  // The first message takes 5 bytes and its NUL, so the second starts at 6. Its length is the
  // 15-byte prefix plus 16 bytes of text.
  EXPECT_EQ(Header(2).text_start, 6);
  EXPECT_EQ(Header(2).text_length, static_cast<int32_t>(15 + kept_seen_by.size()));
}

// A text larger than the block is refused whole and the reader lands on the
// next packed message, which is stored as usual.
TEST_F(TextBufferTest, TooLongTextIsSkippedCleanly) {
  ASSERT_EQ(text_.Allocate(3 * 16), std::nullopt);  // a block of 64 bytes
  fido::PacketWriter writer;
  // Texts with their AREA line: 110 bytes (109 without the line feed), 63,
  // and 64, which fills the block exactly.
  writer.AddEcho("ECHO", "All", "Ann", "Long", std::string(99, 'L') + "\n")
      .AddEcho("ECHO", "All", "Ann", "Fits", std::string(53, 'F'))
      .AddEcho("ECHO", "All", "Ann", "Full", std::string(53, 'G') + "\r");
  dir_.Write("IN.PKT", writer.Bytes());
  const int area = AddArea(1, true);
  BinaryFile packet("IN.PKT", BinaryFile::Mode::kRead);
  // The text follows the fixed header, "All" and "Ann" with their NULs (4 bytes each), and the
  // subject with its NUL.
  auto text_of = [&](size_t i, size_t subject) {
    return writer.MessageOffsets()[i] + fido::kPackedHeaderSize + 4 + 4 + subject + 1;
  };

  EXPECT_FALSE(StoreTossedMessage(node_.bases, text_, node_.areas.area(area), "prefix", packet,
                                  text_of(0, 4)));
  EXPECT_EQ(packet.Position(), writer.MessageOffsets()[1]);
  // This must come before the next two calls, which create the base.
  EXPECT_FALSE(node_.bases.Exists(1)) << "nothing of a refused message is written";
  EXPECT_NE(dir_.Read("QUASP.LOG").find("WARNING: 109 byte message encountered; cannot toss"),
            std::string::npos);

  EXPECT_TRUE(
      StoreTossedMessage(node_.bases, text_, node_.areas.area(area), "", packet, text_of(1, 4)));
  EXPECT_EQ(packet.Position(), writer.MessageOffsets()[2]);
  EXPECT_TRUE(
      StoreTossedMessage(node_.bases, text_, node_.areas.area(area), "", packet, text_of(2, 4)));
  // The refused message takes no number, so "Full" is message 2.
  EXPECT_EQ(node_.bases.Open(1).Count(), 2);
  EXPECT_EQ(StoredText(2), "AREA:ECHO\r" + std::string(53, 'G') + "\r" + '\0');
}

}  // namespace
}  // namespace quasp::toss
