/*
 * Checks the base files byte by byte: the tests lay files out by hand or let BaseFiles write them
 * in a scratch directory, then compare raw contents, positions and counts. One BaseFiles object
 * carries each test through opening, reading, writing or appending, and its current header is the
 * record buffer that every read fills and every write stores. Writes may be held back, so tests
 * close or flush the bases before reading the files from outside. The name, last-read and label
 * functions are checked directly against tables or small fixtures.
 */
#include "ezycom/message_base.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/fixed_fields.h"
#include "msgbase/base_store.h"
#include "platform/coding.h"

namespace quasp::ezycom {
namespace {

namespace fs = std::filesystem;

// A scratch message base directory for one test, set as MSGBASE.
class MessageBaseTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so files_ goes first, while the settings and areas it
  // was served still exist.
  config::Settings settings_;
  config::AreaTable areas_;
  BaseFiles files_;
  void SetUp() override {
    // Serving comes before any other use. The settings are read at each use, so msgbase may be
    // filled in afterwards.
    files_.Serve(settings_, areas_);
    files_.CloseBase();
    std::string templ = (fs::temp_directory_path() / "msgbase-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer, which holds the real name
    // afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The separator must end the path, because base names are made by plain joining: MSGBASE +
    // "AREA1".
    settings_.msgbase = dir_ + "\\";
  }
  void TearDown() override {
    // Closing writes queued messages and releases the files, so it must come before their
    // directory is removed.
    files_.CloseBase();
    fs::remove_all(dir_);
  }

  std::string Host(const std::string& relative) const { return dir_ + "/" + relative; }
  // A file that cannot be opened reads as an empty string, not as an error.
  std::string ReadRaw(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void WriteRaw(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(fs::path(Host(relative)).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test opens the base.
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }

  std::string dir_;
};

std::string Raw16(uint16_t v) {
  std::string s;
  platform::PutFixed16(&s, v);
  return s;
}

std::string Raw32(uint32_t v) {
  std::string s;
  platform::PutFixed32(&s, v);
  return s;
}

// A header record as the BBS writes it, built byte by byte.
std::string HandMadeRecord(uint32_t text_start, uint32_t text_length, const std::string& who_to,
                           const std::string& subject) {
  // The pieces must add up to 186 bytes: 12 here, 16 of addresses, 2 of cost, 3 of attributes, 8
  // of dates, then fields of 36, 36 and 73.
  std::string r = Raw16(0) + Raw16(0) + Raw32(text_start) + Raw32(text_length);
  r += Raw16(2) + Raw16(280) + Raw16(5555) + Raw16(0);  // destination
  r += Raw16(1) + Raw16(2) + Raw16(3) + Raw16(4);       // origin
  r += Raw16(0);                                        // cost
  // 0x68 is kPrivate, kEchoPendingExport and kLocal together (0x08 + 0x20 + 0x40). The explicit
  // length keeps the final NUL, which would otherwise end the string.
  r += std::string("\x68\x02\x00", 3);                  // MsgAttr, NetAttr, ExtAttr
  r += Raw32(0x5A8B7000) + Raw32(0x5A8B7001);
  // Padding after the name is left as the BBS had it (blanks here).
  r += frame::PadBlanks(std::string(1, static_cast<char>(who_to.size())) + who_to, 36);
  r += frame::ToLengthField("Sysop", 36);
  r += frame::ToLengthField(subject, 73);
  return r;
}

TEST_F(MessageBaseTest, HeaderWrittenByLayerHasFieldsAtTheirOffsets) {
  files_.OpenBase(1);
  MessageHeader& h = files_.CurrentHeader();
  // Assigning through the reference resets the header that WriteHeader stores, so no earlier
  // values reach the record.
  h = MessageHeader{};
  h.PrevReply = -2;
  h.TextStart = 0x01020304;
  h.TextLength = 77;
  h.DestNode = 5555;
  h.MsgAttr = kPrivate | kLocal;
  h.NetAttr = kSent;
  h.ExtAttr = 0x80;
  h.PostDate = 0xA1B2C3D4;
  h.RecvDate = 0x11223344;
  h.WhoTo = frame::ToLengthField("All", 36);
  h.WhoFrom = frame::ToLengthField("John Smith", 36);
  h.Subject = frame::ToLengthField("Hello", 73);
  files_.WriteHeader(1);
  files_.CloseBase();

  const std::string raw = ReadRaw("AREA1/MSGH001.BBS");
  ASSERT_EQ(raw.size(), kHeaderSize);
  // -2 is 0xFFFE in 16 bits, stored low byte first. The literals here spell out the byte order
  // without relying on Raw16 or Raw32.
  EXPECT_EQ(raw.substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(raw.substr(4, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(raw.substr(8, 4), Raw32(77));
  EXPECT_EQ(raw.substr(16, 2), Raw16(5555));
  // kPrivate | kLocal gives 0x48. The three attribute bytes start at 30, after 12 bytes of links
  // and text fields, 16 of addresses and 2 of cost.
  EXPECT_EQ(raw.substr(30, 3), "\x48\x02\x80");
  EXPECT_EQ(raw.substr(33, 4), "\xD4\xC3\xB2\xA1");
  EXPECT_EQ(raw.substr(37, 4), "\x44\x33\x22\x11");
  EXPECT_EQ(raw.substr(41, 36), frame::ToLengthField("All", 36));
  EXPECT_EQ(raw.substr(77, 36), frame::ToLengthField("John Smith", 36));
  EXPECT_EQ(raw.substr(113, 73), frame::ToLengthField("Hello", 73));
}

TEST_F(MessageBaseTest, ReadsBaseMadeByHandAndCarriesNamePaddingThrough) {
  // The first text takes 11 bytes and a NUL, so the second starts at 12. The records show both
  // ways of counting: length 11 leaves the NUL out, length 7 includes it.
  const std::string texts = std::string("First\rline\r", 11) + '\0' + "Second" + '\0';
  WriteRaw("AREA1/MSGH007.BBS",
           HandMadeRecord(0, 11, "All", "One") + HandMadeRecord(12, 7, "Bob", "Two"));
  WriteRaw("AREA1/MSGT007.BBS", texts);

  files_.OpenBase(7);
  ASSERT_EQ(files_.MessageCount(), 2);
  files_.ReadHeader(2);
  const MessageHeader& h = files_.CurrentHeader();
  EXPECT_EQ(h.TextStart, 12);
  EXPECT_EQ(h.TextLength, 7);
  EXPECT_EQ(h.DestNet, 280);
  EXPECT_EQ(h.DestNode, 5555);
  EXPECT_EQ(h.OrigPoint, 4);
  EXPECT_EQ(h.MsgAttr, 0x68);
  EXPECT_EQ(h.NetAttr, kSent);
  EXPECT_EQ(h.PostDate, 0x5A8B7000u);
  EXPECT_EQ(h.RecvDate, 0x5A8B7001u);
  EXPECT_EQ(frame::FromLengthField(h.WhoTo), "Bob");
  EXPECT_EQ(frame::FromLengthField(h.WhoFrom), "Sysop");
  EXPECT_EQ(frame::FromLengthField(h.Subject), "Two");

  std::string text(static_cast<size_t>(h.TextLength), '\0');
  // Opening leaves the text file at its end, so reading a message needs a seek to its TextStart
  // first.
  files_.TextFile().Seek(static_cast<uint64_t>(h.TextStart));
  files_.TextFile().ReadExact(text.data(), text.size());
  EXPECT_EQ(text, std::string("Second\0", 7));

  // Writing the record back must not turn the BBS's blank padding into NULs.
  files_.ReadHeader(1);
  files_.WriteHeader(1);
  files_.CloseBase();
  EXPECT_EQ(ReadRaw("AREA1/MSGH007.BBS").substr(0, kHeaderSize),
            HandMadeRecord(0, 11, "All", "One"));
}

TEST_F(MessageBaseTest, PartialRecordIsIgnoredAndOverwrittenByNextAppend) {
  WriteRaw("AREA1/MSGH002.BBS", HandMadeRecord(0, 3, "All", "One") + "junk");
  WriteRaw("AREA1/MSGT002.BBS", std::string("abc\0", 4));

  files_.OpenBase(2);
  // The header file holds 190 bytes, which is one whole record and 4 left over. The position must
  // be 186, not 190, or later records would be misaligned.
  EXPECT_EQ(files_.MessageCount(), 1);
  EXPECT_EQ(files_.HeaderFile().Position(), kHeaderSize);
  EXPECT_EQ(files_.TextFile().Position(), 4u);

  // Append as the tosser does: text at the end, then the header at the
  // header file's position.
  files_.CurrentHeader().TextStart = static_cast<int32_t>(files_.TextFile().Position());
  // TextStart had to be taken before this write, which moves the position from 4 to 8.
  files_.TextFile().Write(std::string("new\0", 4));
  files_.CurrentHeader().TextLength = 3;
  files_.WriteHeader(files_.MessageCount() + 1);
  EXPECT_EQ(files_.MessageCount(), 2);
  files_.CloseBase();

  // Two records make exactly 372 bytes, so the new header replaced the junk instead of following
  // it.
  EXPECT_EQ(ReadRaw("AREA1/MSGH002.BBS").size(), 2 * kHeaderSize);
  EXPECT_EQ(ReadRaw("AREA1/MSGH002.BBS").substr(kHeaderSize + 4, 4), Raw32(4));
  EXPECT_EQ(ReadRaw("AREA1/MSGT002.BBS"), std::string("abc\0new\0", 8));
}

// A resumed toss puts new text over text the interrupted run left without
// a header, right after the last claimed text; but not when a record's text
// lies there: the base was packed between the runs, and holds as many
// records as the mark, with more text after it.
TEST_F(MessageBaseTest, ResumedAppendNeverOverwritesTextARecordPointsAt) {
  for (const char* text : {"one-", "two-", "six-"})
    files_.AppendMessage(4, {text}, NulCounted::kNo);
  // Appending only queues messages; without this flush the raw text file would not yet hold the
  // three texts.
  files_.FlushOpenBases();
  const std::string before = ReadRaw("AREA1/MSGT004.BBS");
  ASSERT_EQ(before, std::string("one-\0two-\0six-\0", 15));
  files_.BeginClaims({BaseMark{4, 3, 5}});  // three records, but 5 bytes of text
  // No record follows the mark's third, so nothing can be claimed and the message becomes record
  // 4. Bytes 5 to 14 belong to records 2 and 3, so its text must go at 15.
  EXPECT_EQ(files_.AppendMessage(4, {"new-"}, NulCounted::kNo), 4);
  files_.EndClaims();
  files_.CloseBase();
  EXPECT_EQ(ReadRaw("AREA1/MSGT004.BBS"), before + std::string("new-\0", 5));
}

// A base that was never packed can outgrow the format's 16-bit message
// numbers; the next message still goes at its end.
TEST_F(MessageBaseTest, AppendsPastThe16BitMessageCount) {
  // 32768 is the first count that does not fit a signed 16-bit number; wrapped, it would be
  // -32768.
  WriteRaw("AREA1/MSGH003.BBS", std::string(32768 * kHeaderSize, '\0'));
  files_.OpenBase(3);
  EXPECT_EQ(files_.MessageCount(), 32768);
  files_.WriteHeader(files_.MessageCount() + 1);
  files_.CloseBase();
  EXPECT_EQ(ReadRaw("AREA1/MSGH003.BBS").size(), 32769 * kHeaderSize);
}

TEST_F(MessageBaseTest, BaseFileNames) {
  const std::string m = settings_.msgbase;
  const struct {
    int n;
    const char* dir;
    const char* header;
    const char* text;
  } cases[] = {
      {1, "AREA1", "AREA1\\MSGH001.BBS", "AREA1\\MSGT001.BBS"},
      {100, "AREA1", "AREA1\\MSGH100.BBS", "AREA1\\MSGT100.BBS"},
      {101, "AREA2", "AREA2\\MSGH101.BBS", "AREA2\\MSGT101.BBS"},
      {250, "AREA3", "AREA3\\MSGH250.BBS", "AREA3\\MSGT250.BBS"},
      {1000, "AREA10", "AREA10\\MSGH000.BBS", "AREA10\\MSGT000.BBS"},
  };
  // The table pins two rules: a directory takes 100 bases, (n - 1) / 100 + 1, so 100 is in AREA1
  // and 101 in AREA2; file names keep the last three digits, so 1000 becomes 000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(BaseDirectory(m, c.n), m + c.dir);
    EXPECT_EQ(HeaderFileName(m, c.n), m + c.header);
    EXPECT_EQ(TextFileName(m, c.n), m + c.text);
  }
}

TEST_F(MessageBaseTest, LastReadWordsLeaveTheCombinedInfoWordsAlone) {
  const struct {
    int n;
    int64_t offset;
  } cases[] = {{1, 2}, {15, 30}, {16, 32}, {17, 36}, {32, 66}, {33, 70}};
  // Each group is 17 words, one combined info word and 16 last-read words, giving offset 2 * (n +
  // (n - 1) / 16). Base 16 is at 32, and base 17 skips the word at 34 to land on 36.
  for (const auto& c : cases) EXPECT_EQ(LastReadOffset(c.n), c.offset) << c.n;

  // Three groups, every byte 0xAA: the words at 0, 34 and 68 belong to the BBS.
  WriteRaw("LASTCOMB.BBS", std::string(3 * 34, '\xAA'));
  // All 48 words are written before any is read back, so two bases sharing an offset would show up
  // as a wrong value.
  for (int n = 1; n <= 48; ++n) WriteLastRead(settings_.msgbase, n, static_cast<int16_t>(n * 10));
  for (int n = 1; n <= 48; ++n) EXPECT_EQ(ReadLastRead(settings_.msgbase, n), n * 10) << n;

  const std::string raw = ReadRaw("LASTCOMB.BBS");
  ASSERT_EQ(raw.size(), 3u * 34);
  for (int group = 0; group < 3; ++group) EXPECT_EQ(raw.substr(group * 34, 2), "\xAA\xAA") << group;
}

TEST_F(MessageBaseTest, LastReadPastTheEndReadsZeroAndWritingPadsWithZeros) {
  EXPECT_EQ(ReadLastRead(settings_.msgbase, 40), 0);  // creates an empty file
  WriteLastRead(settings_.msgbase, 3, 9);
  // Base 3's word lies at offset 6, so six zero bytes come before it. Base 2's word, at 4, falls
  // in that padding and reads 0.
  EXPECT_EQ(ReadRaw("LASTCOMB.BBS"), std::string("\0\0\0\0\0\0\x09\0", 8));
  EXPECT_EQ(ReadLastRead(settings_.msgbase, 2), 0);
  EXPECT_EQ(ReadLastRead(settings_.msgbase, 3), 9);
}

TEST_F(MessageBaseTest, OpeningNewBaseCreatesDirectoryFilesAndLastRead) {
  files_.OpenBase(150);
  EXPECT_EQ(files_.CurrentBaseNumber(), 150);
  EXPECT_EQ(files_.MessageCount(), 0);
  files_.CloseBase();
  EXPECT_EQ(files_.CurrentBaseNumber(), -1);
  EXPECT_TRUE(fs::is_directory(Host("AREA2")));
  EXPECT_EQ(fs::file_size(Host("AREA2/MSGH150.BBS")), 0u);
  EXPECT_EQ(fs::file_size(Host("AREA2/MSGT150.BBS")), 0u);
  EXPECT_EQ(ReadLastRead(settings_.msgbase, 150), 1);

  // An existing base keeps the last-read word the BBS has set.
  WriteLastRead(settings_.msgbase, 150, 42);
  // The base was closed above, so this really opens its files again. 42 differs from the 1 a new
  // base gets, so a reset would be noticed.
  files_.OpenBase(150);
  files_.CloseBase();
  EXPECT_EQ(ReadLastRead(settings_.msgbase, 150), 42);
}

TEST_F(MessageBaseTest, OpeningTheCurrentBaseAgainKeepsPositions) {
  WriteRaw("AREA1/MSGH003.BBS", HandMadeRecord(0, 1, "A", "a") + HandMadeRecord(2, 1, "B", "b"));
  WriteRaw("AREA1/MSGT003.BBS", std::string("a\0b\0", 4));
  files_.OpenBase(3);
  // Reading record 1 leaves the header file at 186. With the text file at 1, both positions differ
  // from the 372 and 4 that a fresh opening sets, so an unwanted reopening would show.
  files_.ReadHeader(1);
  files_.TextFile().Seek(1);
  files_.OpenBase(3);
  EXPECT_EQ(files_.HeaderFile().Position(), kHeaderSize);
  EXPECT_EQ(files_.TextFile().Position(), 1u);

  // A different base, then this one again, opens it afresh.
  files_.OpenBase(4);
  files_.OpenBase(3);
  EXPECT_EQ(files_.HeaderFile().Position(), 2 * kHeaderSize);
  EXPECT_EQ(files_.TextFile().Position(), 4u);
}

TEST_F(MessageBaseTest, BaseLabelNamesTagAndNumber) {
  config::AreaTable table;
  table.Allocate(2);
  config::AreaRecord area = config::BlankArea();
  area.AreaTag = "TEST";
  area.BaseNumber = 5;
  table.Add(area);
  // The area is looked up by its place in the table, 1, while the label must show its base number,
  // 5; the two differ so that a mix-up fails.
  EXPECT_EQ(msgbase::BaseLabel(table, 1), "TEST, base #5");
}

}  // namespace
}  // namespace quasp::ezycom
