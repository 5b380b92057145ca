/*
 * Runs the area lookup and creation against a temporary node directory and then checks what is
 * left behind: the table in memory, AREA.CFG, the log and the base numbers. Two lookups are kept
 * apart: the table's own Find only searches, while FindArea creates an area when the tag has none.
 * The fixture's helpers wrap these, and tests mix areas put straight into the table with areas
 * made by FindArea. The table, its settings and the created-areas state are shared through one
 * node and one toss, so the order of calls within a test decides the indexes and base numbers it
 * expects.
 */
#include "toss/find_area.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/ezycom_store.h"
#include "fido/packet.h"
#include "frame/fixed_fields.h"
#include "msgbase/base_store.h"
#include "msgbase/run_state.h"
#include "platform/error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_areas.h"
#include "toss/tossing.h"

namespace quasp::toss {
namespace {

// A node directory (working directory, SYSTEM, MSGBASE) with the clock fixed,
// an area table of ten slots and a last packet from 2:280/1 to 2:280/5555.
class FindAreaTest : public ::testing::Test {
 protected:
  // The fixed clock is what makes the "Created at 14:05:09 on 05-Mar-2026" line of the expected
  // entries repeatable. The settings end in a backslash, while the helpers read the same files
  // with forward slashes.
  void SetUp() override {
    dir_.MakeDir("SYSTEM");
    dir_.MakeDir("MSGBASE");
    setenv("QUASP_NOW", "2026-03-05 14:05:09", 1);

    node_.settings.system = dir_.path() + "/SYSTEM\\";
    node_.settings.msgbase = dir_.path() + "/MSGBASE\\";
    node_.areas.Allocate(10);
  }
  // The environment belongs to the whole process, so the fixed time would otherwise carry over
  // into tests that run later in the same program.
  void TearDown() override { unsetenv("QUASP_NOW"); }

  // Fills a table slot without going through FindArea, so no AREA.CFG entry is written and
  // `created.changed` stays false. Tests rely on this to tell existing areas from created ones.
  int AddArea(const std::string& tag, int base) {
    return config::AddTestArea(node_.areas, tag, base);
  }
  std::string Read(const std::string& relative) const { return dir_.Read(relative); }
  void Write(const std::string& relative, const std::string& bytes) const {
    // SetUp makes only SYSTEM and MSGBASE; a deeper path such as MSGBASE/AREA1 has to be made here
    // first.
    std::filesystem::create_directories(
        std::filesystem::path(dir_.path() + "/" + relative).parent_path());
    dir_.Write(relative, bytes);
  }
  std::string AreaCfg() const { return Read("SYSTEM/AREA.CFG"); }
  // The two blanks before and the line end after make the text match a message to its end: a
  // message that merely starts with it does not count.
  bool Logged(const std::string& text) const {
    return Read("QUASP.LOG").find("  " + text + "\r\n") != std::string::npos;
  }

  // Finds or creates `tag` as a packet from 2:280/1 to 2:280/5555 would.
  int Find(std::string_view tag, config::AreaKind kind = config::AreaKind::kEcho) {
    return FindArea(t_, tag, kind, kOrigin);
  }
  // The uplink comes first and the local address second; an echo's entry shows them as its Uplink
  // and LocalAKA lines.
  static inline const AreaOrigin kOrigin{{2, 280, 1, 0, {}}, {2, 280, 5555, 0, {}}};

  // Members are built in this order and destroyed in reverse: node_ needs store_, and t_ needs
  // node_, so the order must stay.
  test_support::TempDir dir_;
  ezycom::EzycomStore store_;
  node::Node node_{store_};
  Tossing t_{node_};
};

// The lookup answers as a walk from area 1 does: the first of two equal
// tags, areas appended later, and a table replaced as a whole.
TEST_F(FindAreaTest, LookUpFindsTheFirstAreaOfTheTableInForce) {
  const int first = AddArea("TWICE", 1);
  AddArea("TWICE", 2);
  EXPECT_EQ(node_.areas.Find("TWICE"), first);
  EXPECT_EQ(node_.areas.Find("LATER"), 0);
  const int later = AddArea("LATER", 3);
  EXPECT_EQ(node_.areas.Find("LATER"), later);

  node_.areas.Allocate(10);  // as a reload does
  AddArea("LATER", 4);
  AddArea("TWICE", 5);
  // Before the reload LATER was area 3 and TWICE area 1. An index remembered from the old table
  // would give those numbers instead of 1 and 2.
  EXPECT_EQ(node_.areas.Find("LATER"), 1);
  EXPECT_EQ(node_.areas.Find("TWICE"), 2);
}

TEST_F(FindAreaTest, CreatesEachKindWithItsEntry) {
  struct Case {
    const char* tag;
    config::AreaKind kind;
    int16_t dest_net, dest_node;  // the caller's destination for the area
    const char* desc;
    const char* log;
    const char* entry;
  };
  // The kinds differ in the addresses they write: a special area has none, netmail has only
  // LocalAKA, and an echo has both Uplink and LocalAKA. Only the echo's log line names the local
  // address.
  const Case cases[] = {
      {"PERSONAL", config::AreaKind::kSpecial, 280, 5555, "Personal mail",
       "New area PERSONAL, base #1",
       "Area       PERSONAL\r\n"
       ";   ---    Created at 14:05:09 on 05-Mar-2026\r\n"
       "Desc       Personal mail\r\n"
       "Base       1\r\n"
       "MsgsToKeep 200\r\n"
       "\r\n"},
      {"DUPES", config::AreaKind::kSpecial, 280, 5555, "Duplicate messages",
       "New area DUPES, base #1",
       "Area       DUPES\r\n"
       ";   ---    Created at 14:05:09 on 05-Mar-2026\r\n"
       "Desc       Duplicate messages\r\n"
       "Base       1\r\n"
       "MsgsToKeep 200\r\n"
       "\r\n"},
      {"NETMAIL_2:100/0", config::AreaKind::kNetmail, 100, 0, "Netmail - 2:100/0",
       "New area NETMAIL_2:100/0, base #1",
       "Area       NETMAIL_2:100/0\r\n"
       ";   ---    Created at 14:05:09 on 05-Mar-2026\r\n"
       "Desc       Netmail - 2:100/0\r\n"
       "LocalAKA   2:100/0.0\r\n"
       "Base       1\r\n"
       "MsgsToKeep 200\r\n"
       "\r\n"},
      {"FIDO.TEST", config::AreaKind::kEcho, 280, 5555, "Area FIDO.TEST",
       "New area FIDO.TEST, 2:280/5555.0, base #1",
       "Area       FIDO.TEST\r\n"
       ";   ---    Created at 14:05:09 on 05-Mar-2026\r\n"
       "Desc       Area FIDO.TEST\r\n"
       "Uplink     2:280/1.0\r\n"
       "LocalAKA   2:280/5555.0\r\n"
       "Base       1\r\n"
       "MsgsToKeep 200\r\n"
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Each case expects index 1, base #1 and an AREA.CFG holding its own entry alone, so files and
    // table slots of the case before have to go first.
    std::filesystem::remove(dir_.path() + "/SYSTEM/AREA.CFG");
    std::filesystem::remove(dir_.path() + "/MSGBASE/LASTCOMB.BBS");
    node_.areas.Allocate(10);
    t_.created = CreatedAreas{};
    // The counts start at non-zero values so that their reset shows, and the leading 3 must
    // survive as toss_day.
    node_.run.stats[1] = {3, 2, 2026, 10, 20, 30};

    AreaOrigin origin = kOrigin;
    origin.local.net = c.dest_net;
    origin.local.node = c.dest_node;
    ASSERT_EQ(FindArea(t_, c.tag, c.kind, origin), 1);

    EXPECT_EQ(AreaCfg(), c.entry);
    EXPECT_TRUE(Logged(c.log));
    EXPECT_TRUE(t_.created.changed);
    const config::AreaTable& table = node_.areas;
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(table.highest_base(), 1);
    const config::AreaRecord& area = table.area(1);
    EXPECT_EQ(area.AreaTag, c.tag);
    EXPECT_EQ(area.AreaDesc, c.desc);
    EXPECT_EQ(area.BaseNumber, 1);
    EXPECT_EQ(area.MsgsToKeep, 0);  // filled when AREA.CFG is compiled again
    // The record keeps the uplink for every kind, even where the entry in AREA.CFG has no Uplink
    // line.
    EXPECT_EQ(area.Uplink.zone, 2);
    EXPECT_EQ(area.Uplink.net, 280);
    EXPECT_EQ(area.Uplink.node, 1);
    EXPECT_EQ(area.Aka.net, c.dest_net);
    EXPECT_EQ(area.Aka.node, c.dest_node);
    EXPECT_EQ(node_.bases.ReadLastRead(1), 1);
    // The counters start again; the last-toss date is kept.
    const msgbase::StatsRecord& stats = node_.run.stats[1];
    EXPECT_EQ(stats.toss_count, 0);
    EXPECT_EQ(stats.scan_count, 0);
    EXPECT_EQ(stats.dupe_count, 0);
    EXPECT_EQ(stats.toss_day, 3);
  }
}

TEST_F(FindAreaTest, LooksUpExactTagsOnly) {
  AddArea("FIDO.TEST", 1);
  AddArea("LOCAL.CHAT", 2);
  EXPECT_EQ(node_.areas.Find("LOCAL.CHAT"), 2);
  EXPECT_EQ(node_.areas.Find("LOCAL.CHAT "), 2);  // padding blanks
  EXPECT_EQ(node_.areas.Find(" LOCAL.CHAT"), 0);
  EXPECT_EQ(node_.areas.Find("NO.SUCH"), 0);
  // Failed searches of the table leave no trace; only the FindArea calls below may add an area.
  EXPECT_EQ(node_.areas.count(), 2);
  EXPECT_FALSE(t_.created.changed);
  EXPECT_FALSE(dir_.Exists("SYSTEM/AREA.CFG"));

  // No case folding: the lower-case tag becomes an area of its own.
  EXPECT_EQ(Find("fido.test"), 3);
  EXPECT_EQ(node_.areas.Find("FIDO.TEST"), 1);
  // The second call finds the area the first one made, so the count stays at 3.
  EXPECT_EQ(Find("fido.test"), 3);
  EXPECT_EQ(node_.areas.count(), 3);
}

TEST_F(FindAreaTest, TakesFirstBaseNeitherOnDiskNorInTheTable) {
  // Base 3 is configured but has no files yet: it still belongs to THREE,
  // so the new area takes 5, past the files of 1, 2 and 4.
  AddArea("ONE", 1);
  AddArea("THREE", 3);
  AddArea("FOUR", 4);
  // Empty files are enough to occupy a number. Base 2 is taken by its file alone and base 3 by the
  // table alone, so checking just one of the two sources would pick a wrong base.
  for (const char* name : {"MSGH001.BBS", "MSGH002.BBS", "MSGH004.BBS"}) {
    Write(std::string("MSGBASE/AREA1/") + name, "");
  }
  const int index = Find("NEW.ECHO");
  EXPECT_EQ(node_.areas.area(index).BaseNumber, 5);
  EXPECT_EQ(node_.areas.highest_base(), 5);
  EXPECT_NE(AreaCfg().find("Base       5\r\n"), std::string::npos);

  // No message stored in base 5 yet (an area created for a duplicate): the
  // next area still must not share it.
  const int next = Find("NEXT.ECHO");
  EXPECT_EQ(node_.areas.area(next).BaseNumber, 6);
  EXPECT_EQ(node_.areas.highest_base(), 6);
}

TEST_F(FindAreaTest, LongTagIsComparedAndStoredAsItsFirstForty) {
  const std::string tag45 = std::string(40, 'A') + "BCDEF";
  const std::string first40 = tag45.substr(0, 40);
  const int index = Find(tag45);
  EXPECT_EQ(node_.areas.area(index).AreaTag, first40);
  // "Area " and the 45-character tag make 50 characters; the cut to 40 leaves the prefix and 35 of
  // the A's.
  EXPECT_EQ(node_.areas.area(index).AreaDesc, ("Area " + tag45).substr(0, 40));
  // This tag differs from the first only after character 40, so it is the same area and nothing
  // new is created.
  EXPECT_EQ(Find(first40 + "ZZZZZ"), index);
  // 53 is the 11 characters of the padded keyword, the 40 of the tag and the 2 of the line end.
  EXPECT_EQ(AreaCfg().substr(0, 53), "Area       " + first40 + "\r\n");
}

TEST_F(FindAreaTest, DescriptionFromAreaDescFile) {
  // The first line begins with the wanted tag but goes on, the second has leading blanks, and the
  // third repeats the tag: the whole word must match, indentation is skipped and the first match
  // wins.
  Write("SYSTEM/AREADESC.TXT",
        "GENERAL.CHATTER Not this one\r\n"
        "   GENERAL.CHAT  Talk about anything\r\n"
        "GENERAL.CHAT Second match is not read\r\n"
        "ESC.ECHO \x1b[2J\aBell\fpage\r\n");
  node_.settings.area_desc = dir_.path() + "/SYSTEM/AREADESC.TXT";

  int index = Find("GENERAL.CHAT");
  EXPECT_EQ(node_.areas.area(index).AreaDesc, "Talk about anything");
  EXPECT_NE(AreaCfg().find("Desc       Talk about anything\r\n"), std::string::npos);

  // GENERAL only begins other tags in the file, so it gets the default description.
  index = Find("GENERAL");
  EXPECT_EQ(node_.areas.area(index).AreaDesc, "Area GENERAL");

  // Control characters of the file never reach AREA.CFG.
  index = Find("ESC.ECHO");
  // Each control character becomes one question mark, so the escape, bell and form feed give three
  // and the text between them is unchanged.
  EXPECT_EQ(node_.areas.area(index).AreaDesc, "?[2J?Bell?page");
  EXPECT_NE(AreaCfg().find("Desc       ?[2J?Bell?page\r\n"), std::string::npos);
}

TEST_F(FindAreaTest, MissingAreaDescFileFailsOnlyEchoCreation) {
  node_.settings.area_desc = dir_.path() + "/SYSTEM/NOFILE.TXT";
  // A special area has a fixed description, so its creation succeeds without the file.
  EXPECT_EQ(Find("PERSONAL", config::AreaKind::kSpecial), 1);
  try {
    Find("FIDO.TEST");
    FAIL() << "no error";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

TEST_F(FindAreaTest, TagWithControlCharacterNeverReachesAreaCfg) {
  // Written as it stands, the first tag would end its own line in AREA.CFG and begin a second Area
  // line there.
  for (const char* tag : {"BAD\r\nArea       EVIL", "BAD\nX", "TAB\tX", "DEL\x7F", "\x01X"}) {
    SCOPED_TRACE(testing::PrintToString(tag));
    // Searching for such a tag is no error and simply finds nothing; it is creation that throws.
    EXPECT_EQ(node_.areas.Find(tag), 0);
    try {
      Find(tag);
      FAIL() << "created";
    } catch (const platform::RuntimeError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
  // The refusal comes before any change: no slot is used, nothing is marked as created and no file
  // appears.
  EXPECT_EQ(node_.areas.count(), 0);
  EXPECT_FALSE(t_.created.changed);
  EXPECT_FALSE(dir_.Exists("SYSTEM/AREA.CFG"));
}

TEST_F(FindAreaTest, FullTableCreatesNothing) {
  node_.areas.Allocate(2);
  AddArea("ONE", 1);
  AddArea("TWO", 2);
  // Zero means that there is no area, since indexes start at 1. Callers must test for it before
  // using the index; netmail import, for one, then leaves its file for a later run.
  EXPECT_EQ(Find("THREE"), 0);
  EXPECT_TRUE(Logged("No free area slot for new area THREE; increase memory or MAXAREAS."));
  EXPECT_EQ(node_.areas.count(), 2);
  EXPECT_FALSE(dir_.Exists("SYSTEM/AREA.CFG"));
  EXPECT_EQ(Find("TWO"), 2);  // lookups still work
}

TEST(SpecialAreaTag, TheSystemsOwnAreasAreNoEchoes) {
  struct Case {
    const char* tag;
    // PERSONAL and DUPES count only as whole tags, while NETMAIL_ and LOCAL_ count as prefixes
    // whose underscore is required. Hence NETMAIL.TALK is an echo, and so is MY_PERSONAL, where
    // the word does not stand at the start.
    bool special;
  } cases[] = {
      {"PERSONAL", true}, {"DUPES", true},      {"NETMAIL_2:280/5", true},
      {"NETMAIL_", true}, {"LOCAL_CHAT", true}, {"PERSONAL.CHAT", false},
      {"DUPES2", false},  {"NETMAIL", false},   {"NETMAIL.TALK", false},
      {"LOCAL", false},   {"ECHO.ONE", false},  {"MY_PERSONAL", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSpecialAreaTag(c.tag), c.special) << c.tag;
}

}  // namespace
}  // namespace quasp::toss
