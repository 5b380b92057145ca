#include "maint/fix.h"

#include <gtest/gtest.h>

#include <memory>

#include "msgbase/progress_box.h"
#include "tests/support/maint_unit_test.h"

namespace quasp::maint {

using namespace ezycom;  // the record bits and the rewrite's files

namespace {

class FixTest : public MaintTest {};

// One message for each fault of the check, a deleted one, and sound ones
// around them; the header file carries ten bytes of a partial record.
std::vector<TestMessage> DamagedMessages() {
  std::vector<TestMessage> m(13);
  m[0].text = "First\r";
  m[1].text = "Bad reply fields\r";
  m[1].prev = -1;
  m[1].next = 99;
  m[2].set_start = true;  // far past the end
  m[2].start = 1000000;
  m[3].set_length = true;
  m[3].length = -5;
  m[4].text = std::string(70000, 'x');
  m[5].text = std::string("Before\0After\r", 13);
  m[6].attr = kLocal | kNetPendingExport | kEchoPendingExport;
  m[7].attr = kEchoPendingExport;
  m[8].who_to_length = 36;
  m[9].who_from_length = 40;
  m[10].subject_length = 73;
  m[11].attr = kLocal | kDeleted;
  m[12].text = "Last\r";
  return m;
}

TEST_F(FixTest, DamagedBaseKeepsItsSoundAndFaultyMessages) {
  config::AddTestArea(node_.areas, "FIX.TEST", 3);
  WriteBase(3, DamagedMessages());
  dir_.Write(HostHeader(3), dir_.Read(HostHeader(3)) + std::string(10, '\0'));
  node_.bases.WriteLastRead(3, 13);
  const size_t old_text_size = dir_.Read(HostText(3)).size();

  FixAllBases(node_);

  const std::string label = "Msg in FIX.TEST, base #3";
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{
                "Fix function.", "FIX.TEST, base #3, header file size incorrect.",
                label + ", bad Prev/Next reply field.", label + ", start of text > EOF. [FATAL]",
                label + ", end of text > EOF. [FATAL]",
                label + ", text pointer negative or > 16Mb. [FATAL]", label + ", msg text > 64k.",
                label + ", attr -> both echo AND net.", label + ", non local but pending export.",
                label + ", invalid WhoTo field size. [FATAL]",
                label + ", invalid WhoFrom field size. [FATAL]",
                label + ", invalid Subject field size. [FATAL]",
                "Packed FIX.TEST, 13 -> 7 msg(s), LRP 13 -> 7 (dmgd base)",
                "Fix complete, 13 msg(s) -> 7 msg(s)"}));

  const std::vector<StoredMessage> kept = ReadBase(3);
  ASSERT_EQ(kept.size(), 7u);
  const std::vector<std::string> texts = {
      "First\r", "Bad reply fields\r", std::string(70000, 'x'), "Before", "Hello\r", "Hello\r",
      "Last\r"};
  const std::vector<uint8_t> attrs = {0x40, 0x40, 0x40, 0x40, 0x62, 0x20, 0x40};
  int32_t start = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const MessageHeader& h = kept[i].header;
    EXPECT_EQ(kept[i].text, texts[i]) << "message " << i + 1;
    EXPECT_EQ(h.MsgAttr, attrs[i]) << "message " << i + 1;
    EXPECT_EQ(h.PrevReply, 0);
    EXPECT_EQ(h.NextReply, 0);
    // The texts follow each other, each length counting its own NUL.
    EXPECT_EQ(h.TextStart, start) << "message " << i + 1;
    EXPECT_EQ(h.TextLength, static_cast<int32_t>(texts[i].size()) + 1) << "message " << i + 1;
    start += h.TextLength;
  }
  const std::string new_texts = dir_.Read(HostText(3));
  EXPECT_EQ(new_texts.size(), static_cast<size_t>(start));
  EXPECT_LT(new_texts.size(), old_text_size);
  EXPECT_EQ(dir_.Read(HostHeader(3)).size(), 7 * kHeaderSize);
  EXPECT_EQ(node_.bases.ReadLastRead(3), 7);  // "Last" is still the last read
  EXPECT_TRUE(node_.areas.needs_linking[1]);
  EXPECT_EQ(dir_.Read("LINK.LOG"), "FIX.TEST\r\n");
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGH003.$$$"));
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGT003.$$$"));
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGH003.$$C"));
}

TEST_F(FixTest, LastReadPointerStaysOnItsMessage) {
  struct Case {
    const char* name;
    int messages;
    std::vector<int> deleted;  // message numbers
    int16_t old_lrp;
    int16_t new_lrp;
  } cases[] = {
      {"sound base keeps L", 12, {}, 10, 10},
      {"tenth dropped after seven kept", 10, {8, 9, 10}, 10, 7},
      {"dropped before", 10, {3}, 5, 4},
      {"dropped after", 10, {7}, 5, 5},
      {"first dropped, pointer on it", 10, {1}, 1, 0},
      {"zero", 10, {}, 0, 0},
      {"one stays", 10, {}, 1, 1},
      {"count + 1 stays", 10, {}, 11, 11},
      {"count + 1 keeps its distance", 10, {2, 4}, 11, 9},
      {"beyond the count", 10, {3}, 40, 39},
      {"empty base", 0, {}, 7, 7},
  };
  int base = 0;
  for (const Case& c : cases) {
    ++base;
    std::vector<TestMessage> messages = SoundMessages(c.messages);
    for (int k : c.deleted) messages[static_cast<size_t>(k - 1)].attr |= kDeleted;
    config::AddTestArea(node_.areas, "AREA." + std::to_string(base), base);
    WriteBase(base, messages);
    node_.bases.WriteLastRead(base, c.old_lrp);
  }
  FixAllBases(node_);
  base = 0;
  for (const Case& c : cases) {
    ++base;
    EXPECT_EQ(node_.bases.ReadLastRead(base), c.new_lrp) << c.name;
    EXPECT_EQ(ReadBase(base).size(), static_cast<size_t>(c.messages) - c.deleted.size()) << c.name;
  }
  // A count that did not change logs no line.
  for (const std::string& line : LogTexts()) {
    if (line.starts_with("Packed AREA.1,") || line.starts_with("Packed AREA.6,")) {
      ADD_FAILURE() << line;
    }
  }
}

TEST_F(FixTest, DeletedMessageWithBadReplyFieldsGoesOnTheSecondRun) {
  std::vector<TestMessage> messages = SoundMessages(3);
  messages[1].attr |= kDeleted;
  messages[1].next = 50;
  config::AddTestArea(node_.areas, "TWICE", 1);
  WriteBase(1, messages);
  FixAllBases(node_);
  EXPECT_EQ(ReadBase(1).size(), 3u);
  FixAllBases(node_);
  const std::vector<StoredMessage> kept = ReadBase(1);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].text, "Message 3\r");
  // FIX never notes deleted messages; that belongs to PACK.
  for (const std::string& line : LogTexts()) EXPECT_EQ(line.find("deld"), std::string::npos);
}

TEST_F(FixTest, TextWithoutAHeaderIsDroppedWithItsByteCount) {
  config::AddTestArea(node_.areas, "LOST", 1);
  config::AddTestArea(node_.areas, "TAIL", 2);
  config::AddTestArea(node_.areas, "WHOLE", 3);
  WriteBase(1, {});
  dir_.Write(HostText(1), std::string(661, 't'));  // the headers lost to a damaged disk
  WriteBase(2, SoundMessages(2));
  dir_.Write(HostText(2), dir_.Read(HostText(2)) + "text of a header never written");
  WriteBase(3, SoundMessages(2));  // each text's closing NUL is no lost text
  FixAllBases(node_);
  EXPECT_EQ(dir_.Read(HostText(1)), "");
  EXPECT_EQ(ReadBase(2).size(), 2u);
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{
                "Fix function.", "LOST, base #1, 661 byte(s) of text without a header dropped.",
                "TAIL, base #2, 31 byte(s) of text without a header dropped.",
                "Fix complete, 4 msg(s) -> 4 msg(s)"}));
}

TEST_F(FixTest, AreaWithoutFilesGetsAnEmptyBase) {
  config::AddTestArea(node_.areas, "NEW.AREA", 150);
  FixAllBases(node_);
  EXPECT_TRUE(dir_.Exists("MB/AREA2/MSGH150.BBS"));
  EXPECT_EQ(dir_.Read("MB/AREA2/MSGT150.BBS"), "");
  EXPECT_EQ(node_.bases.ReadLastRead(150), 1);
  EXPECT_EQ(LogTexts().back(), "Fix complete, 0 msg(s) -> 0 msg(s)");
}

// What a killed rewrite leaves is either undone or finished, never mixed.
TEST_F(FixTest, InterruptedRewriteIsUndoneBeforeItsCommitAndFinishedAfter) {
  config::AddTestArea(node_.areas, "CRASH", 2);
  WriteBase(2, SoundMessages(2));
  const std::string old_header = dir_.Read(HostHeader(2));
  const std::string old_text = dir_.Read(HostText(2));

  // Before the commit: both files written, or only some of them.
  dir_.Write("MB/AREA1/MSGH002.$$$", "partial");
  dir_.Write("MB/AREA1/MSGT002.$$$", "partial");
  EXPECT_FALSE(FinishInterruptedRewrite(Files(), 2));
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGH002.$$$"));
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGT002.$$$"));
  EXPECT_EQ(dir_.Read(HostHeader(2)), old_header);
  EXPECT_EQ(dir_.Read(HostText(2)), old_text);

  // After the commit, before the text was moved, and after it was.
  for (bool text_moved : {false, true}) {
    dir_.Write("MB/AREA1/MSGH002.$$C", "new headers");
    if (text_moved) {
      dir_.Write(HostText(2), "new texts");
    } else {
      dir_.Write("MB/AREA1/MSGT002.$$$", "new texts");
    }
    EXPECT_TRUE(FinishInterruptedRewrite(Files(), 2));
    EXPECT_EQ(dir_.Read(HostHeader(2)), "new headers");
    EXPECT_EQ(dir_.Read(HostText(2)), "new texts");
    EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGH002.$$C"));
    EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGT002.$$$"));
  }
}

// Stops a FIX at the `point`th point where a rewrite can be interrupted, as
// a kill would (the exception leaves the files as they are).
struct Stopped {};
void StopAtRewritePoint(ezycom::BaseFiles& files, int point) {
  auto passed = std::make_shared<int>(0);
  files.rewrite_point_hook = [&files, passed, point] {
    if (++*passed == point) {
      files.rewrite_point_hook = {};
      throw Stopped{};
    }
  };
}

// A base of three messages, the second deleted, read last up to the third:
// FIX drops one message and moves the pointer from 3 to 2. Points 1 to 3
// follow the messages copied, 4 the commit, 5 the pointer, 6 the pointer's
// record, 7 the text file's move.
class InterruptedFixTest : public FixTest {
 protected:
  void SetUp() override {
    FixTest::SetUp();
    config::AddTestArea(node_.areas, "KEEP", 1);
    std::vector<TestMessage> messages = SoundMessages(3);
    messages[1].attr |= kDeleted;
    WriteBase(1, messages);
    node_.bases.WriteLastRead(1, 3);
  }
  void TearDown() override {
    Files().rewrite_point_hook = {};
    FixTest::TearDown();
  }
  void FixStoppedAt(int point) {
    StopAtRewritePoint(Files(), point);
    EXPECT_THROW(FixAllBases(node_), Stopped);
    node_.bases.Close();
  }
  // A BBS that does not wait for EZYMSG.NOW appends a message to the files
  // in place, whatever they are.
  void BbsAppends(const std::string& text) {
    const std::string texts = dir_.Read(HostText(1));
    MessageHeader h;
    h.TextStart = static_cast<int32_t>(texts.size());
    h.TextLength = static_cast<int32_t>(text.size());
    h.MsgAttr = kLocal;
    h.Subject = frame::ToLengthField("From the BBS", 73);
    char bytes[kHeaderSize];
    EncodeHeader(h, bytes);
    dir_.Write(HostText(1), texts + text + '\0');
    dir_.Write(HostHeader(1), dir_.Read(HostHeader(1)) + std::string(bytes, sizeof bytes));
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const StoredMessage& m : ReadBase(1)) texts.push_back(m.text);
    return texts;
  }
  bool NoRewriteFilesLeft() const {
    for (const char* name :
         {"MSGH001.$$$", "MSGT001.$$$", "MSGH001.$$C", "MSGH001.$$L", "MSGH001.$$O"}) {
      if (dir_.Exists(std::string("MB/AREA1/") + name)) return false;
    }
    return true;
  }
};

// Killed after the commit, before the text file moved (point 4) or between
// the two moves (point 7); a message appended meanwhile is kept at the end
// of the new base, its text with it.
TEST_F(InterruptedFixTest, RecordsAppendedAfterTheCommitAreKept) {
  for (int point : {4, 7}) {
    SCOPED_TRACE(point);
    TearDown();
    SetUp();
    FixStoppedAt(point);
    ASSERT_TRUE(dir_.Exists("MB/AREA1/MSGH001.$$C"));
    EXPECT_EQ(dir_.Exists("MB/AREA1/MSGT001.$$$"), point == 4);
    BbsAppends("Typed on the BBS\r");
    EXPECT_TRUE(FinishInterruptedRewrite(Files(), 1));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Message 1\r", "Message 3\r", "Typed on the BBS\r"}));
    EXPECT_EQ(ReadBase(1).back().header.TextStart, 22);  // after the two new texts
    EXPECT_EQ(node_.bases.ReadLastRead(1), 2);
    EXPECT_TRUE(NoRewriteFilesLeft());
    EXPECT_EQ(LogTexts().back(),
              "Base #1: 1 msg(s) another program added after the rewrite's commit kept.");
  }
}

// Another program replaced the base after the commit: its base is newer than
// the committed pair, which goes, and the pointer the rewrite had moved goes
// back to the value that base was read with.
TEST_F(InterruptedFixTest, BaseReplacedAfterTheCommitStays) {
  FixStoppedAt(5);
  ASSERT_EQ(node_.bases.ReadLastRead(1), 2);
  WriteBase(1, SoundMessages(1));
  EXPECT_FALSE(FinishInterruptedRewrite(Files(), 1));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Message 1\r"}));
  EXPECT_EQ(node_.bases.ReadLastRead(1), 3);
  EXPECT_TRUE(NoRewriteFilesLeft());
  EXPECT_EQ(LogTexts().back(),
            "Base #1: replaced by another program after an earlier run's rewrite was committed; "
            "that rewrite is dropped.");
}

TEST_F(FixTest, BaseWrittenByTheBbsMeanwhileIsLeftAsItIs) {
  config::AddTestArea(node_.areas, "BUSY", 1);
  WriteBase(1, SoundMessages(3));
  // The BBS appends a message while the copy is being made.
  std::string appended_header, appended_text;
  Files().rewrite_point_hook = [&] {
    Files().rewrite_point_hook = {};
    dir_.Write(HostText(1), dir_.Read(HostText(1)) + "New\r" + '\0');
    dir_.Write(HostHeader(1), dir_.Read(HostHeader(1)) + dir_.Read(HostHeader(1)).substr(0, 186));
    appended_header = dir_.Read(HostHeader(1));
    appended_text = dir_.Read(HostText(1));
  };
  FixAllBases(node_);
  Files().rewrite_point_hook = {};
  EXPECT_EQ(dir_.Read(HostHeader(1)), appended_header);
  EXPECT_EQ(dir_.Read(HostText(1)), appended_text);
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGH001.$$$"));
  EXPECT_FALSE(dir_.Exists("MB/AREA1/MSGT001.$$$"));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "Fix function.",
                            "BUSY, base #1, changed by another program meanwhile; left as it is.",
                            "Fix complete, 3 msg(s) -> 3 msg(s)"}));
}

TEST(BarCells, RoundHalfToEven) {
  EXPECT_EQ(msgbase::BarCellsFor(1, 4), 12);  // 12.5
  EXPECT_EQ(msgbase::BarCellsFor(3, 4), 38);  // 37.5
  EXPECT_EQ(msgbase::BarCellsFor(7, 7), 50);
  EXPECT_EQ(msgbase::BarCellsFor(1, 0), 0);
}

}  // namespace
}  // namespace quasp::maint
