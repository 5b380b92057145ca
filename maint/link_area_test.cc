/*
 * Checks subject normalisation by itself, then runs both link commands on small bases written to
 * disk. The fixture's node does the linking, and the tests compare the stored reply fields, the
 * log lines, the flags and the list file afterwards.
 */
#include "maint/link_area.h"

#include <gtest/gtest.h>

#include "tests/support/maint_unit_test.h"

namespace quasp::maint {
namespace {

class LinkTest : public MaintTest {};

TEST(NormalisedSubject, OneLeadingReplyMarkGoes) {
  struct {
    const char* subject;
    const char* normalised;
  } cases[] = {
      {"Hello", "HELLO"},
      {"RE: hello", "HELLO"},
      {"Re: HELLO", "HELLO"},
      {"RE:Hello", "RE:HELLO"},
      {"RE: RE: Hello", "RE: HELLO"},
      {"", ""},
      {"re: ", ""},
  };
  // The expected values show that the mark needs its trailing space and that a second mark stays
  // part of the subject.
  for (const auto& c : cases) EXPECT_EQ(NormalisedSubject(c.subject), c.normalised) << c.subject;
}

TEST_F(LinkTest, ThreadsChainByNormalisedSubject) {
  std::vector<TestMessage> m = SoundMessages(9);
  const char* subjects[] = {"Hello",    "RE:Hello", "Other", "RE: hello", "RE: RE: Hello",
                            "RE:Hello", "Lonely",   "Other", "Re: HELLO"};
  for (size_t i = 0; i < m.size(); ++i) m[i].subject = subjects[i];
  // Message 7 has a subject no other message shares, so it is never written and 33 and 44 must
  // survive.
  m[6].prev = 33;  // a message of its own keeps what it had
  m[6].next = 44;
  const int area = config::AddTestArea(node_.areas, "LINKED", 4);
  node_.areas.needs_linking[area] = true;
  WriteBase(4, m);

  LinkMarkedAreas(node_);
  node_.bases.Close();

  const std::vector<StoredMessage> linked = ReadBase(4);
  // Messages 1, 4 and 9 form one thread, 2 and 6 another, 3 and 8 a third. Message 5 normalises to
  // "RE: HELLO", which differs from "RE:HELLO", so it stays alone with zeros.
  const int16_t prev[] = {0, 0, 0, 1, 0, 2, 33, 3, 4};
  const int16_t next[] = {4, 6, 8, 9, 0, 0, 44, 0, 0};
  for (size_t i = 0; i < linked.size(); ++i) {
    EXPECT_EQ(linked[i].header.PrevReply, prev[i]) << "message " << i + 1;
    EXPECT_EQ(linked[i].header.NextReply, next[i]) << "message " << i + 1;
  }
  EXPECT_FALSE(node_.areas.needs_linking[area]);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Link function.", "Linking LINKED, 9 msg(s)",
                                                  "Link complete."}));
  EXPECT_FALSE(dir_.Exists("LINK.LOG"));
}

TEST_F(LinkTest, AreasBeyondTheLimitAreWarnedAndLeftAlone) {
  // Identical messages share a subject, so the whole base becomes one chain at exactly the limit.
  std::vector<TestMessage> same(kMostMessagesLinked, TestMessage{});
  config::AddTestArea(node_.areas, "JUST.FITS", 1);
  WriteBase(1, same);
  // One message more gives 8193, the smallest count that is refused.
  same.push_back(TestMessage{});
  config::AddTestArea(node_.areas, "TOO.MANY", 2);
  WriteBase(2, same);
  config::AddTestArea(node_.areas, "EMPTY", 3);
  const std::string too_many = dir_.Read(HostHeader(2));

  LinkAllAreas(node_);
  node_.bases.Close();

  const std::vector<StoredMessage> fits = ReadBase(1);
  EXPECT_EQ(fits[0].header.NextReply, 2);
  EXPECT_EQ(fits[8191].header.PrevReply, 8191);
  EXPECT_EQ(dir_.Read(HostHeader(2)), too_many);
  // The total is 8192 + 8193 + 0: the refused area is counted as well.
  EXPECT_EQ(
      LogTexts(),
      (std::vector<std::string>{
          "Link/all function.", "Linking JUST.FITS, 8192 msg(s)", "Linking TOO.MANY, 8193 msg(s)",
          "WARNING: Too many messages in this area to link safely.", "Linking EMPTY, 0 msg(s)",
          "16385 msg(s) total in messagebase.", "Link/all complete."}));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(node_.areas.needs_linking[i]);
}

TEST_F(LinkTest, NoFlaggedAreaWritesOnlyTheFrame) {
  config::AddTestArea(node_.areas, "QUIET", 1);
  WriteBase(1, SoundMessages(2));
  // A list left on disk with no flag set in the table must neither cause linking nor outlive the
  // run.
  dir_.Write("LINK.LOG", "QUIET\r\n");
  LinkMarkedAreas(node_);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Link function.", "Link complete."}));
  EXPECT_FALSE(dir_.Exists("LINK.LOG"));
}

}  // namespace
}  // namespace quasp::maint
