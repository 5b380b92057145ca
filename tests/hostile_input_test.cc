// Odd input from strangers end to end: tags that name a configured area in
// another spelling, tags no area can hold, and new areas beside configured
// bases that have had no mail yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

TEST(PacketTags, SpellingsOfAConfiguredTagFindItAndUnholdableTagsKeepThePacket) {
  struct Case {
    const char* label;
    std::string tag;
    std::string damage;  // "" when the message goes to ECHO.ONE
  } cases[] = {
      {"lower case", "echo.one", ""},
      {"leading blank", " ECHO.ONE", ""},
      {"trailing blanks", "Echo.One  ", ""},
      {"empty", "", "Empty area tag"},
      {"blanks only", "   ", "Empty area tag"},
      {"41 characters", "ECHO.ONE" + std::string(33, 'X'), "Area tag longer than 40 characters"},
      // Its CR lies beyond the 200-byte sample the tag is taken from.
      {"195 characters", "ECHO.ONE" + std::string(187, 'X'), "Damaged AREA line (no end of line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeTossNode(node);
    const std::string area_cfg = node.Read("system/AREA.CFG");
    fido::PacketWriter writer = UplinkPacket();
    writer.AddEcho(c.tag, "All", "Kees", "Tag", "Body\r");
    node.Write("temp/0000AAAA.PKT", writer.Bytes());
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, c.damage.empty() ? 0 : 2) << r.output;
    // No area is created and no line added to AREA.CFG, whatever the tag.
    EXPECT_EQ(node.Read("system/AREA.CFG"), area_cfg);
    if (c.damage.empty()) {
      EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"Body\r"});
      EXPECT_TRUE(Logged(node, "Tossed    1 msg(s), area ECHO.ONE"));
    } else {
      EXPECT_TRUE(Logged(node, "? " + c.damage + ", after 0 msg(s) tossed."));
      EXPECT_TRUE(node.Exists("temp/0000AAAA.BAD"));
      EXPECT_TRUE(BaseTexts(node, 1).empty());
    }
  }
}

// The demo node's areas: FIDOTEST (base 1), LINUX (2) and BBS_CARNIVAL (3).
// When RETRO.COMP arrives before any FIDOTEST mail has made base 1's files,
// it must still not take base 1.
TEST(NewAreas, NeverTakeTheBaseOfAConfiguredAreaWithoutMail) {
  ScratchNode node;
  MakeTossNode(node, "",
               CrLf({"AREA FIDOTEST", "BASE 1", "AREA LINUX", "BASE 2", "AREA BBS_CARNIVAL",
                     "BASE 3", "SEENBY"}));
  fido::PacketWriter writer = UplinkPacket();
  writer.AddEcho("RETRO.COMP", "All", "Kees", "Old iron", "Retro\r");
  writer.AddEcho("FIDOTEST", "All", "Kees", "Test", "Testing\r");
  node.Write("temp/0000AAAA.PKT", writer.Bytes());
  RunResult r = node.Run({"toss", "areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "New area RETRO.COMP, 2:280/5555.0, base #4"));
  EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"Testing\r"});
  EXPECT_EQ(BaseTexts(node, 4), std::vector<std::string>{"Retro\r"});
  const std::string golded = node.Read("goldarea.cfg");
  EXPECT_NE(golded.find("AREADEF FIDOTEST "), std::string::npos);
  EXPECT_NE(golded.find("AREADEF RETRO.COMP "), std::string::npos);
}

// With the area table full, a new tag keeps its packet for the sysop and the
// run goes on: the next packet, for a configured area, is tossed.
TEST(NewAreas, AFullTableKeepsThePacketAndTheRunGoesOn) {
  ScratchNode node;
  MakeTossNode(node, CrLf({"MAXAREAS 2"}));
  fido::PacketWriter unknown = UplinkPacket();
  unknown.AddEcho("NEW.ECHO", "All", "Kees", "New", "Nowhere to go\r");
  fido::PacketWriter known = UplinkPacket();
  known.AddEcho("ECHO.ONE", "All", "Kees", "Old", "Home\r");
  node.Write("temp/0000AAAA.PKT", unknown.Bytes());
  node.Touch("temp/0000AAAA.PKT", 1700000000);
  node.Write("temp/0000BBBB.PKT", known.Bytes());
  node.Touch("temp/0000BBBB.PKT", 1700000100);
  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Logged(node, "? No free area slot for new area NEW.ECHO, after 0 msg(s) tossed."));
  EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), unknown.Bytes());
  EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"Home\r"});
  EXPECT_FALSE(node.Exists("temp/0000BBBB.PKT"));
}

// An area whose base no reader looks at (or that the base files cannot
// hold) stops the run before any mail is stored.
TEST(AreaCfgCompile, BadBaseLinesEndTheRunBeforeAnyMailMoves) {
  for (const char* base : {"BASE 0", "BASE -1", "BASE abc", "BASE 1001", ""}) {
    SCOPED_TRACE(base);
    ScratchNode node;
    MakeTossNode(node, "", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA FIDOTEST", base}));
    fido::PacketWriter writer = UplinkPacket();
    writer.AddEcho("FIDOTEST", "All", "Kees", "Test", "Testing\r");
    node.Write("temp/0000AAAA.PKT", writer.Bytes());
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string reason = *base == '\0'
                                   ? "AREA.CFG line 3: no BASE line (area FIDOTEST)"
                                   : "AREA.CFG line 4: " + std::string(base) +
                                         " is not a whole number from 1 to 1000 (area FIDOTEST)";
    EXPECT_TRUE(Logged(node, reason)) << r.output;
    EXPECT_TRUE(Logged(node, "1 error(s) in AREA.CFG. Aborted."));
    EXPECT_EQ(node.Read("temp/0000AAAA.PKT"), writer.Bytes());
    EXPECT_FALSE(node.Exists("msgbase/AREA1"));
    EXPECT_FALSE(node.Exists("msgbase/LASTCOMB.BBS"));
  }
}

// A bundle whose members are named to reach out of TEMP: a backslash name
// that the path resolver would take as ..\SYSTEM\, a name with "..", a symbolic
// link to a file of the node and a directory. None is opened by its name;
// nothing outside TEMP changes, and the sound packet beside them is tossed.
TEST(HostileBundle, MembersNamedOutOfTempTouchNothingOutside) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeTossNode(node, CrLf({"UNPACK unzip -o %S -d"}));
  auto packet = [](const std::string& body) {
    fido::PacketWriter writer = UplinkPacket();
    writer.AddEcho("ECHO.ONE", "All", "Kees", "Hello", body);
    return writer.Bytes();
  };
  const std::string victim = packet("Victim\r"), secret = "not for strangers\n";
  node.Write("system/VICTIM.PKT", victim);
  node.Write("SECRET.TXT", secret);
  node.Write("work/..\\system\\VICTIM.PKT", packet("Backslash\r"));
  node.Write("work/A..B.PKT", packet("Dots\r"));
  node.Write("work/GOOD.PKT", packet("Good\r"));
  node.MakeDir("work/DIR.PKT");
  std::filesystem::create_symlink(node.Path("SECRET.TXT"), node.Path("work/LINK.PKT"));
  const std::string zip = "cd '" + node.dir() + "/work' && zip -q -y -r ../bundle.zip .";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
  std::filesystem::rename(node.Path("bundle.zip"), node.Path("inbound/0A1F3C7E.TU0"));

  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(node.Read("system/VICTIM.PKT"), victim);
  EXPECT_EQ(node.Read("SECRET.TXT"), secret);
  EXPECT_TRUE(Logged(node, "? Symbolic link LINK.PKT in TEMP removed."));
  EXPECT_FALSE(std::filesystem::is_symlink(node.Path("temp/LINK.PKT")));
  EXPECT_EQ(BaseTexts(node, 1), std::vector<std::string>{"Good\r"});

  // The three others wait in TEMP under names of its own, as they came.
  std::set<std::string> kept, expected = {packet("Backslash\r"), packet("Dots\r"), "<dir>"};
  for (const auto& e : std::filesystem::directory_iterator(node.Path("temp"))) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.substr(0, 6), "UNSAFE") << name;
    kept.insert(e.is_directory() ? "<dir>" : node.Read("temp/" + name));
  }
  EXPECT_EQ(kept, expected);
  EXPECT_TRUE(Logged(node, "? Not a file: DIR.PKT in TEMP, renamed to UNSAFE01.BAD") ||
              Logged(node, "? Not a file: DIR.PKT in TEMP, renamed to UNSAFE02.BAD") ||
              Logged(node, "? Not a file: DIR.PKT in TEMP, renamed to UNSAFE03.BAD"));

  // A later run leaves them alone.
  r = node.Run({"toss"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(node.Read("system/VICTIM.PKT"), victim);
}

// A bundle whose one member is named x\y.PKT: the unpacked bundle is made
// durable in TEMP without resolving that name as a path (which would look
// for a directory TEMP\x and end the run with a run-time error); the member
// is set aside and the bundle is done with.
TEST(HostileBundle, AMemberNamedWithABackslashAloneIsSetAside) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeTossNode(node, CrLf({"UNPACK unzip -o -j %S -d"}));
  fido::PacketWriter writer = UplinkPacket();
  writer.AddEcho("ECHO.ONE", "All", "Kees", "Hello", "Backslash\r");
  node.Write("work/x\\y.PKT", writer.Bytes());
  const std::string zip = "cd '" + node.dir() + "/work' && zip -q ../bundle.zip 'x\\y.PKT'";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
  std::filesystem::rename(node.Path("bundle.zip"), node.Path("inbound/0A1F3C7E.TU0"));

  RunResult r = node.Run({"toss"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Logged(node, "? Unsafe name x\\y.PKT in TEMP, renamed to UNSAFE01.BAD")) << r.output;
  EXPECT_EQ(node.Read("temp/UNSAFE01.BAD"), writer.Bytes());
  EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU0"));
  EXPECT_FALSE(node.Exists("BUNDLE.QSP"));
}

}  // namespace
}  // namespace quasp::test_support
