/*
 * Runs the pack command on bases written to a scratch directory and reads the results back. The
 * tests cover the limit on messages to keep, deleted messages, a header file of the wrong length,
 * the last-read pointer and the index files. They compare stored messages with the "Packed" log
 * lines, since a base that needs no packing must produce no such line.
 */
#include "maint/pack.h"

#include <gtest/gtest.h>

#include "tests/support/maint_unit_test.h"

namespace quasp::maint {

using namespace ezycom;  // the record bits and the rewrite's files

namespace {

class PackTest : public MaintTest {
 protected:
  int AddArea(const std::string& tag, int base, int16_t keep) {
    config::AreaRecord area = config::BlankArea();
    area.AreaTag = tag;
    area.BaseNumber = static_cast<int16_t>(base);
    area.MsgsToKeep = keep;
    return node_.areas.Add(area);
  }
  // Picks out the lines for single areas; the closing "Pack complete" line does not match the
  // prefix.
  std::vector<std::string> PackedLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : LogTexts()) {
      if (line.starts_with("Packed ")) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(PackTest, OldestMessagesGoDownToTheLimit) {
  AddArea("FIDO.TEST", 1, 200);
  WriteBase(1, SoundMessages(250));
  // The 50 oldest of 250 messages go, so message 51 becomes the first and the pointer moves from
  // 230 to 180, still on the same message.
  node_.bases.WriteLastRead(1, 230);
  dir_.Write("MB/MSGCOUNT.BBS", "stale");
  dir_.Write("MB/MSGFAST.BBS", "stale");

  PackAllBases(node_);

  EXPECT_EQ(PackedLines(),
            std::vector<std::string>{"Packed FIDO.TEST, 250 -> 200 msg(s), LRP 230 -> 180"});
  EXPECT_EQ(LogTexts().back(), "Pack complete, 250 msg(s) -> 200 msg(s)");
  const std::vector<StoredMessage> kept = ReadBase(1);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front().text, "Message 51\r");
  EXPECT_EQ(kept.back().text, "Message 250\r");
  EXPECT_EQ(node_.bases.ReadLastRead(1), 180);
  // The two index files are treated differently: MSGCOUNT.BBS is removed, while MSGFAST.BBS
  // remains but is emptied.
  EXPECT_FALSE(dir_.Exists("MB/MSGCOUNT.BBS"));
  EXPECT_TRUE(dir_.Exists("MB/MSGFAST.BBS"));
  EXPECT_EQ(dir_.Read("MB/MSGFAST.BBS"), "");
  // Renumbering breaks the old reply links, so the packed area must be listed for the next link
  // run.
  EXPECT_EQ(dir_.Read("LINK.LOG"), "FIDO.TEST\r\n");
}

TEST_F(PackTest, BaseWithinItsLimitIsLeftAlone) {
  const int area = AddArea("WITHIN", 1, 200);
  WriteBase(1, SoundMessages(150));
  node_.bases.WriteLastRead(1, 77);
  const std::string header = dir_.Read(HostHeader(1));
  const std::string text = dir_.Read(HostText(1));

  PackAllBases(node_);

  // With 150 messages, a limit of 200 and none deleted, both files must stay byte for byte the
  // same, and the area needs no linking.
  EXPECT_EQ(dir_.Read(HostHeader(1)), header);
  EXPECT_EQ(dir_.Read(HostText(1)), text);
  EXPECT_EQ(node_.bases.ReadLastRead(1), 77);
  EXPECT_TRUE(PackedLines().empty());
  EXPECT_FALSE(node_.areas.needs_linking[area]);
  EXPECT_FALSE(dir_.Exists("LINK.LOG"));
  EXPECT_EQ(LogTexts().back(), "Pack complete, 150 msg(s) -> 150 msg(s)");
}

TEST_F(PackTest, DeletedMessagesAndTheLimit) {
  struct Case {
    const char* name;
    int messages;
    // Zero means no limit: the case with 300 sound messages keeps them all.
    int16_t keep;
    int deleted;        // 0 for none
    bool wrong_length;  // ten bytes of a partial record at the end
    const char* line;   // the Packed line, "" for none
    size_t kept;
    const char* first_text;
  } cases[] = {
      {"deleted within the limit", 150, 200, 20, false, "Packed A1, 150 -> 149 msg(s) (deld msgs)",
       149, "Message 1\r"},
      {"deleted among the oldest", 250, 200, 10, false,
       "Packed A2, 250 -> 200 msg(s), LRP 1 -> 0 (deld msgs)", 200, "Message 51\r"},
      {"no limit, deleted", 30, 0, 30, false, "Packed A3, 30 -> 29 msg(s) (deld msgs)", 29,
       "Message 1\r"},
      {"no limit, sound", 300, 0, 0, false, "", 300, "Message 1\r"},
      {"wrong length and deleted", 40, 0, 5, true, "Packed A5, 40 -> 39 msg(s)", 39, "Message 1\r"},
      {"wrong length only", 40, 0, 0, true, "", 40, "Message 1\r"},
  };
  // Bases are numbered from 1 in case order, and the checking loop counts the same way to find
  // each case's base again.
  int base = 0;
  for (const Case& c : cases) {
    ++base;
    AddArea("A" + std::to_string(base), base, c.keep);
    std::vector<TestMessage> messages = SoundMessages(c.messages);
    // The case gives a message number counted from 1, hence the minus one. In the second case
    // message 10 is already among the 50 that go for the limit, so 200 remain, not 199.
    if (c.deleted) messages[static_cast<size_t>(c.deleted - 1)].attr |= kDeleted;
    WriteBase(base, messages);
    if (c.wrong_length) {
      dir_.Write(HostHeader(base), dir_.Read(HostHeader(base)) + std::string(10, '\0'));
    }
    // With the pointer at 1, only the second case drops the message it names, so only that line
    // shows a change, 1 -> 0.
    node_.bases.WriteLastRead(base, 1);
  }

  PackAllBases(node_);

  const std::vector<std::string> packed = PackedLines();
  base = 0;
  for (const Case& c : cases) {
    ++base;
    // The comma ends the tag, so a longer tag with the same beginning would not match.
    const std::string prefix = "Packed A" + std::to_string(base) + ",";
    std::string line;
    for (const std::string& l : packed) {
      if (l.starts_with(prefix)) line = l;
    }
    EXPECT_EQ(line, c.line) << c.name;
    const std::vector<StoredMessage> kept = ReadBase(base);
    // Must stop the test on a mismatch, because front() below needs a message to be there.
    ASSERT_EQ(kept.size(), c.kept) << c.name;
    EXPECT_EQ(kept.front().text, c.first_text) << c.name;
    // An exact multiple of the record size shows that the ten stray bytes are gone, also in the
    // last case, which has no "Packed" line.
    EXPECT_EQ(dir_.Read(HostHeader(base)).size(), c.kept * kHeaderSize) << c.name;
  }
  const std::vector<std::string> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "A5, base #5, header file size incorrect."),
            log.end());
}

}  // namespace
}  // namespace quasp::maint
