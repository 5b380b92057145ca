#include "config/area_config.h"

#include <algorithm>
#include <optional>

#include "config/golded_area.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "frame/fixed_fields.h"
#include "frame/text.h"
#include "platform/coding.h"
#include "tests/support/config_test_support.h"

namespace quasp::config {
namespace {

using quasp::test_support::CrLf;

TEST(ParseAreaLines, AreaCfgRules) {
  Settings cfg_;
  cfg_.tear = "Global tear";
  const std::string tag45 = std::string(45, 'x');
  std::vector<AreaRecord> areas = ParseAreaLines(cfg_, {
                                                           "; header comment",
                                                           "DESC before any area",
                                                           "BASE 99",
                                                           "AREA fidonet.chat",
                                                           "  Desc       Chat about Fido  ",
                                                           "uplink 2:280/1",
                                                           "UPLINK 2:280/2.3",
                                                           "LocalAKA 2:280/5555.1",
                                                           "SEEN-BY",
                                                           "   ;AREA X",
                                                           "UNKNOWN ignored",
                                                           "Area LOCAL_" + tag45,
                                                           "MsgsToKeep 50",
                                                           "Base 7",
                                                           "Origin Local origin",
                                                           "TEAR own tear",
                                                           "SEENBY",
                                                       });
  ASSERT_EQ(areas.size(), 3u);  // index 0 and two areas

  const AreaRecord& chat = areas[1];
  EXPECT_EQ(chat.AreaTag, "FIDONET.CHAT");
  EXPECT_EQ(chat.AreaDesc, "Chat about Fido");
  EXPECT_EQ(chat.Uplink.net, 280);
  EXPECT_EQ(chat.Uplink.node, 2);
  EXPECT_EQ(chat.Uplink.point, 3);
  EXPECT_EQ(chat.Aka.node, 5555);
  EXPECT_EQ(chat.Aka.point, 1);
  EXPECT_EQ(chat.BaseNumber, 0);
  EXPECT_EQ(chat.MsgsToKeep, 200);
  EXPECT_TRUE(chat.KeepSeenBy);
  EXPECT_EQ(chat.AreaOrigin, "");
  EXPECT_EQ(chat.AreaTear, "Global tear");

  const AreaRecord& local = areas[2];
  EXPECT_EQ(local.AreaTag, ("LOCAL_" + frame::UpperCase(tag45)).substr(0, 40));
  EXPECT_EQ(local.BaseNumber, 7);
  EXPECT_EQ(local.MsgsToKeep, 50);
  EXPECT_EQ(local.AreaOrigin, "Local origin");
  EXPECT_EQ(local.AreaTear, "own tear");
  EXPECT_EQ(local.Aka.zone, 0);
}

class AreaTableTest : public InScratchNode {
 protected:
  static constexpr long kAreaCfgTime = 1700000000;

  void SetUp() override {
    InScratchNode::SetUp();
    node_.MakeDir("system");
    node_.MakeDir("msgbase");
    cfg_.system = "SYSTEM\\";
    cfg_.msgbase = "MSGBASE\\";
    cfg_.lastcomb = "MSGBASE\\";
    cfg_.area_file = "GOLDAREA.CFG";
  }
  void WriteAreas(int n, long unix_time = kAreaCfgTime) {
    std::vector<std::string> lines = {"; areas"};
    for (int i = 1; i <= n; ++i) {
      lines.push_back("AREA AREA" + std::to_string(i));
      lines.push_back("BASE " + std::to_string(i));
    }
    node_.Write("system/AREA.CFG", CrLf(lines));
    node_.Touch("system/AREA.CFG", unix_time);
  }
  // What start-up does with the area list: compile it when it changed,
  // giving GoldED the compiled areas, then load the table.
  void CompileAndLoad() {
    if (std::optional<std::vector<AreaRecord>> compiled = CompileAreaTableIfStale(cfg_, table_)) {
      WriteGoldedAreaFile(cfg_, *compiled);
    }
    LoadAreaTable(cfg_, table_);
  }
  int AreaDefLines() const {
    std::string file = node_.Read("GOLDAREA.CFG");
    int n = 0;
    for (size_t at = file.find("AREADEF "); at != std::string::npos;
         at = file.find("AREADEF ", at + 1))
      ++n;
    return n;
  }
};

TEST_F(AreaTableTest, MissingAreaCfgGetsItsHeader) {
  table_.Allocate(100);
  CompileAndLoad();
  EXPECT_EQ(node_.Read("system/AREA.CFG"),
            CrLf({"; " + std::string(65, '='), "; Quasp-Mirl area text configuration file.",
                  "; " + std::string(65, '='),
                  "; IMPORTANT: Place any comments _underneath_ the 'AREA' keyword for",
                  ";            for that area.", "; " + std::string(65, '='), ""}));
  EXPECT_EQ(table_.count(), 0);
  EXPECT_EQ(table_.areas_in_use, 0);
  EXPECT_EQ(node_.Read("AREA.QSP"), "");

  // The new AREA.CFG carries its own time, so the next start compiles it.
  table_.Allocate(100);
  CompileAndLoad();
  EXPECT_EQ(node_.Read("AREA.QSP").size(), 4u);
  EXPECT_EQ(AreaDefLines(), 0);
  EXPECT_TRUE(node_.Exists("GOLDAREA.CFG"));
}

TEST_F(AreaTableTest, CompilesLoadsAndRebuildsOnATouchedAreaCfg) {
  WriteAreas(3);
  table_.Allocate(100);
  CompileAndLoad();

  const std::string qsp = node_.Read("AREA.QSP");
  ASSERT_EQ(qsp.size(), 4u + 3 * 182);
  EXPECT_EQ(platform::DecodeFixed16(qsp.data()), DosStamp(kAreaCfgTime).first);
  EXPECT_EQ(platform::DecodeFixed16(qsp.data() + 2), DosStamp(kAreaCfgTime).second);
  EXPECT_EQ(qsp.substr(4 + 182, 40), frame::PadBlanks("AREA2", 40));
  EXPECT_EQ(table_.count(), 3);
  EXPECT_EQ(table_.areas_in_use, 3);
  EXPECT_EQ(table_.highest_base(), 3);
  EXPECT_EQ(AreaDefLines(), 3);
  EXPECT_FALSE(node_.Exists("AREA.$$$"));

  // Unchanged: no rebuild, so the GoldED file is not written again.
  std::remove("GOLDAREA.CFG");
  table_.Allocate(100);
  CompileAndLoad();
  EXPECT_FALSE(node_.Exists("GOLDAREA.CFG"));
  EXPECT_EQ(table_.count(), 3);

  node_.Touch("system/AREA.CFG", kAreaCfgTime + 10);
  table_.Allocate(100);
  CompileAndLoad();
  EXPECT_EQ(AreaDefLines(), 3);
}

TEST_F(AreaTableTest, MoreAreasThanSlotsEndTheProgram) {
  WriteAreas(300);
  table_.Allocate(250);
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { CompileAndLoad(); }), 1);
  EndCapture();
  EXPECT_TRUE(LogHas("Can't allocate enough memory to read AREA.QSP! 250/300 records."));
  // The compile itself was not bounded by the table: GoldED got every area.
  EXPECT_EQ(AreaDefLines(), 300);
  EXPECT_EQ(node_.Read("AREA.QSP").size(), 4u + 300 * 182);
}

TEST_F(AreaTableTest, ExactlyAsManyAreasAsSlotsLoad) {
  WriteAreas(250);
  table_.Allocate(250);
  CompileAndLoad();
  EXPECT_EQ(table_.count(), 250);
  EXPECT_EQ(table_.area(250).AreaTag, "AREA250");
}

TEST_F(AreaTableTest, CompileLeavesTheRecordsInTheTable) {
  WriteAreas(2);
  table_.Allocate(10);
  std::vector<AreaRecord> compiled = CompileAreaTable(cfg_, table_);
  ASSERT_EQ(compiled.size(), 3u);
  EXPECT_EQ(table_.count(), 2);
  EXPECT_EQ(table_.area(2).BaseNumber, 2);
}

// A bad address ends the run before AREA.QSP changes, and the copy compiled
// before it is not trusted on the next run: the source is checked again.
TEST_F(AreaTableTest, BadAddressEndsTheRunUntilMended) {
  WriteAreas(2);
  table_.Allocate(10);
  CompileAndLoad();
  const std::string compiled = node_.Read("AREA.QSP");
  node_.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/55x55"}));
  node_.Touch("system/AREA.CFG", kAreaCfgTime + 10);
  for (int run = 1; run <= 2; ++run) {
    table_.Allocate(10);
    BeginCapture();
    EXPECT_EQ(EndStatus([this] { CompileAndLoad(); }), 1) << run;
    EndCapture();
    EXPECT_EQ(node_.Read("AREA.QSP"), compiled) << run;
  }
  EXPECT_TRUE(
      LogHas("AREA.CFG line 3: UPLINK 2:280/55x55 is not an address: node \"55x55\" is "
             "not a whole number from 0 to 32767 (area ECHO.ONE)"));
  EXPECT_TRUE(LogHas("1 error(s) in AREA.CFG. Aborted."));

  node_.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/55"}));
  node_.Touch("system/AREA.CFG", kAreaCfgTime + 20);
  table_.Allocate(10);
  CompileAndLoad();
  ASSERT_EQ(table_.count(), 1);
  EXPECT_EQ(fido::AddressText(table_.area(1).Uplink), "2:280/55.0");
}

// A DESC, ORIGIN or TEAR too long for its field is cut, and the run goes on
// with a warning naming the line; the count line follows.
TEST_F(AreaTableTest, LongTextsAreCutWithAWarning) {
  const std::string desc = std::string(40, 'd') + "-more";
  node_.Write("system/AREA.CFG", CrLf({"AREA A", "BASE 1", "DESC " + desc}));
  table_.Allocate(10);
  BeginCapture();
  CompileAndLoad();
  const std::string out = EndCapture();
  ASSERT_EQ(table_.count(), 1);
  EXPECT_EQ(table_.area(1).AreaDesc, std::string(40, 'd'));
  const std::string warning = "! Warning: AREA.CFG line 3: DESC cut to its 40 characters (area A)";
  EXPECT_TRUE(LogHas(warning));
  EXPECT_TRUE(LogHas("! 1 config warning(s)."));
  EXPECT_NE(out.find(warning), std::string::npos) << out;
}

// The addresses of an area the toss creates come from a packet's header; one
// the compile would refuse goes in as a comment, so AREA.CFG still compiles.
TEST_F(AreaTableTest, CreatedEntryWithNoWholeAddressStillCompiles) {
  WriteAreas(1);
  cfg_.msgs_to_keep = 200;
  AreaRecord area = BlankArea();
  area.AreaTag = "NEW.ECHO";
  area.AreaDesc = "Area NEW.ECHO";
  area.BaseNumber = 2;
  area.Uplink = {0, 280, 5, 0, ""};
  area.Aka = {2, -1, 5555, 0, ""};
  AppendAreaEntry(cfg_, area, AreaKind::kEcho);
  const std::string cfg = node_.Read("system/AREA.CFG");
  EXPECT_NE(cfg.find("\r\n; Uplink 0:280/5.0 left out: zone \"0\" is not a whole number from 1 "
                     "to 32767\r\n; LocalAKA 2:-1/5555.0 left out: net \"-1\" is not a whole "
                     "number from 0 to 32767\r\nBase       2\r\n"),
            std::string::npos)
      << cfg;
  table_.Allocate(10);
  std::vector<AreaRecord> compiled = CompileAreaTable(cfg_, table_);
  ASSERT_EQ(compiled.size(), 3u);
  EXPECT_EQ(fido::AddressText(compiled[2].Uplink), "0:0/0.0");
  EXPECT_EQ(fido::AddressText(compiled[2].Aka), "0:0/0.0");
}

// Every fault names its line and area; an area record is never built from
// a value it cannot hold. A text too long for its field is only cut.
TEST(CheckAreaLines, BasesTagsAddressesAndFieldsTheRecordCannotHold) {
  const std::string zone_range = "is not a whole number from 1 to 32767";
  const std::string range = "is not a whole number from 0 to 32767";
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<std::string> warnings = {};
  } cases[] = {
      {{"AREA ok", "BASE 1", "AREA last", "BASE 1000", "MSGSTOKEEP 0"}, {}},
      {{"; no area yet", "BASE 0", "AREA fidotest", "DESC Testing"},
       {"AREA.CFG line 3: no BASE line (area FIDOTEST)"}},
      {{"AREA A", "BASE 0"},
       {"AREA.CFG line 2: BASE 0 is not a whole number from 1 to 1000 (area A)"}},
      {{"AREA A", "BASE -1"},
       {"AREA.CFG line 2: BASE -1 is not a whole number from 1 to 1000 (area A)"}},
      {{"AREA A", "BASE abc"},
       {"AREA.CFG line 2: BASE abc is not a whole number from 1 to 1000 (area A)"}},
      {{"AREA A", "BASE 1001"},
       {"AREA.CFG line 2: BASE 1001 is not a whole number from 1 to 1000 (area A)"}},
      {{"AREA A", "BASE 99999999999"},
       {"AREA.CFG line 2: BASE 99999999999 is not a whole number from 1 to 1000 (area A)"}},
      {{"AREA A", "BASE 2", "MSGSTOKEEP 40000"},
       {"AREA.CFG line 3: MSGSTOKEEP 40000 is not a whole number from 0 to 32767 (area A)"}},
      {{"AREA", "BASE 3"}, {"AREA.CFG line 1: AREA line without a tag"}},
      {{"AREA " + std::string(41, 'x'), "BASE 3"},
       {"AREA.CFG line 1: tag longer than 40 characters (area " + std::string(41, 'X') + ")"}},
      // Texts are cut with a warning; the area stays.
      {{"AREA A", "BASE 4", "DESC " + std::string(41, 'd'), "ORIGIN " + std::string(61, 'o'),
        "TEAR " + std::string(21, 't'), "DESC " + std::string(40, 'd')},
       {},
       {"AREA.CFG line 3: DESC cut to its 40 characters (area A)",
        "AREA.CFG line 4: ORIGIN cut to its 60 characters (area A)",
        "AREA.CFG line 5: TEAR cut to its 20 characters (area A)"}},
      // Addresses: whole, or empty for none; a comment may follow.
      {{"AREA A", "BASE 5", "UPLINK 2:280/5", "LOCALAKA 2:280/5555.1@fidonet", "UPLINK",
        "LOCALAKA ; none yet", "UPLINK 2:280/5.0 ; hub"},
       {}},
      {{"AREA A", "BASE 5", "UPLINK 2:280/55x55", "LOCALAKA 280/5555", "UPLINK 2:280.5555",
        "LocalAKA 0:280/5555", "UPLINK 2:280/5 2:280/6"},
       {"AREA.CFG line 3: UPLINK 2:280/55x55 is not an address: node \"55x55\" " + range +
            " (area A)",
        "AREA.CFG line 4: LOCALAKA 280/5555 is not an address: no zone: the form is "
        "zone:net/node (area A)",
        "AREA.CFG line 5: UPLINK 2:280.5555 is not an address: no \"/\" between net and node "
        "(area A)",
        "AREA.CFG line 6: LOCALAKA 0:280/5555 is not an address: zone \"0\" " + zone_range +
            " (area A)",
        "AREA.CFG line 7: UPLINK 2:280/5 2:280/6 is not an address: node \"5 2:280/6\" " + range +
            " (area A)"}},
      // One tag, one base, one BASE line per area. Tags compare as the
      // lookup compares them: trimmed and in upper case.
      {{"AREA FIDO.TEST", "BASE 1", "AREA OTHER", "BASE 2", "AREA fido.test ", "BASE 3"},
       {"AREA.CFG line 5: tag already given in line 1 (area FIDO.TEST)"}},
      {{"AREA FIDO.TEST", "BASE 1", "AREA OTHER", "DESC x", "BASE 1"},
       {"AREA.CFG line 5: BASE 1 is also the base of FIDO.TEST (line 2) (area OTHER)"}},
      {{"AREA FIDO.TEST", "BASE 1", "BASE 2"},
       {"AREA.CFG line 3: a second BASE line (the first is line 2) (area FIDO.TEST)"}},
      {{"AREA A", "BASE 1", "AREA B", "BASE 2", "AREA C", "BASE 01"},
       {"AREA.CFG line 6: BASE 01 is also the base of A (line 2) (area C)"}},
  };
  for (const Case& c : cases) {
    const AreaLineReport report = CheckAreaLines(c.lines);
    EXPECT_EQ(report.errors, c.errors) << c.lines[0];
    EXPECT_EQ(report.warnings, c.warnings) << c.lines[0];
  }
}

// 999 areas is the table's limit, whatever memory or MAXAREAS say: the
// 1000th area is an error of its own line, not a memory error later.
TEST(CheckAreaLines, TheThousandthAreaIsOneTooMany) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 999; ++i) {
    lines.push_back("AREA A" + std::to_string(i));
    lines.push_back("BASE " + std::to_string(i));
  }
  EXPECT_EQ(CheckAreaLines(lines).errors, std::vector<std::string>{});
  for (const char* line : {"AREA A1000", "BASE 1000", "AREA A1001", "BASE 1"}) {
    lines.push_back(line);
  }
  EXPECT_EQ(CheckAreaLines(lines).errors,
            (std::vector<std::string>{
                "AREA.CFG line 1999: area 1000; at most 999 areas can be configured (area A1000)",
                "AREA.CFG line 2002: BASE 1 is also the base of A1 (line 2) (area A1001)"}));
}

// The entries the toss appends pass the checks of the next compile: the tag
// of a created area is one the lookup did not find, and its base one no
// area has.
TEST_F(AreaTableTest, CreatedEntriesPassTheNextCompile) {
  WriteAreas(2);
  cfg_.msgs_to_keep = 200;
  const struct {
    const char* tag;
    int16_t base;
    AreaKind kind;
  } created[] = {{"NEW.ECHO", 3, AreaKind::kEcho},
                 {"PERSONAL", 4, AreaKind::kSpecial},
                 {"NETMAIL_2:280/5", 5, AreaKind::kNetmail}};
  for (const auto& c : created) {
    AreaRecord area = BlankArea();
    area.AreaTag = c.tag;
    area.BaseNumber = c.base;
    area.Uplink = {2, 280, 5, 0, ""};
    area.Aka = {2, 280, 5555, 0, ""};
    AppendAreaEntry(cfg_, area, c.kind);
  }
  std::vector<std::string> lines;
  const std::string text = node_.Read("system/AREA.CFG");
  for (size_t at = 0, end; at < text.size(); at = end + 2) {
    end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
  }
  const AreaLineReport report = CheckAreaLines(lines);
  EXPECT_EQ(report.errors, std::vector<std::string>{});
}

// A compiled list that no longer has the checksum it was written with is
// compiled again, with a warning, whatever was damaged: a flipped bit in a
// tag, an uplink or a base number, a list cut short or grown. It is never
// taken for what it seems to hold, nor for an empty list.
TEST_F(AreaTableTest, DamagedCompiledListIsCompiledAgain) {
  node_.Write("system/AREA.CFG",
              CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "AREA OTHER", "BASE 2",
                    "ORIGIN Far away", "AREA LAST", "BASE 3", "MSGSTOKEEP 50"}));
  node_.Touch("system/AREA.CFG", kAreaCfgTime);
  table_.Allocate(10);
  BeginCapture();
  CompileAndLoad();
  const std::string good = node_.Read("AREA.QSP");
  const std::string stamps = node_.Read("STAMPS.QSP");
  const std::vector<AreaRecord> table = table_.records();
  ASSERT_EQ(good.size(), 4u + 3 * 182);
  const std::string warning = "! Warning: AREA.QSP is damaged; it is compiled again from AREA.CFG";

  std::vector<std::pair<std::string, std::string>> damage;
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ (1 << (at % 8)));
    damage.emplace_back("bit at byte " + std::to_string(at), bad);
  }
  damage.emplace_back("empty", "");
  damage.emplace_back("stamp only", good.substr(0, 4));
  damage.emplace_back("cut by one area", good.substr(0, good.size() - 182));
  damage.emplace_back("cut in an area", good.substr(0, good.size() - 1));
  damage.emplace_back("one byte more", good + " ");
  damage.emplace_back("one area more", good + good.substr(4, 182));
  for (const auto& [name, bytes] : damage) {
    node_.Write("AREA.QSP", bytes);
    node_.Write("STAMPS.QSP", stamps);
    std::remove("GOLDAREA.CFG");
    const std::vector<std::string> earlier = node_.LogTexts();
    const auto before = std::count(earlier.begin(), earlier.end(), warning);
    table_.Allocate(10);
    CompileAndLoad();
    std::vector<std::string> log = node_.LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), warning), before + 1) << name;
    EXPECT_EQ(node_.Read("AREA.QSP"), good) << name;
    ASSERT_EQ(table_.count(), 3) << name;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(EncodeAreaRecord(table_.area(i)) + EncodeAreaTextRecord(table_.area(i)),
                EncodeAreaRecord(table[i]) + EncodeAreaTextRecord(table[i]))
          << name << " area " << i;
    }
    EXPECT_EQ(AreaDefLines(), 3) << name;  // GoldED gets the areas again
  }
  EndCapture();
}

}  // namespace
}  // namespace quasp::config
