// The configuration as the real program meets it after a crash, a damaged
// disk or a slip of the sysop's hand: a damaged compiled copy is compiled
// again from its source, an AREA.CFG that would mix or lose areas stops the
// run before any mail moves, and each error names its true cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// A packet from 2:280/5 with one echomail message for each tag.
std::string EchoPacket(const std::vector<std::string>& tags) {
  fido::PacketWriter writer = UplinkPacket();
  int serial = 0;
  for (const std::string& tag : tags) {
    fido::PackedMessage m;
    m.header.orig_node = 5;
    m.header.dest_node = 5555;
    m.header.orig_net = m.header.dest_net = 280;
    m.header.date = "05 Mar 95  14:07:36";
    m.header.date.resize(20, '\0');
    m.to = "All";
    m.from = "Kees de Vries";
    m.subject = "Hello";
    m.text = "AREA:" + tag + "\r\x01MSGID: 2:280/5 " + std::to_string(++serial) + "\rHello\r";
    writer.Add(m);
  }
  return writer.Bytes();
}

const std::string kFidoTest = CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5"});

// A node whose AREA.CFG is `area_cfg`, compiled by a first run.
void CompiledNode(ScratchNode& node, const std::string& area_cfg = kFidoTest,
                  const std::string& extra_lines = "") {
  MakeTossNode(node, extra_lines, area_cfg);
  RunResult r = node.Run({"areafile"});
  ASSERT_EQ(r.status, 0) << r.output;
}

void WaitingPacket(ScratchNode& node, const std::vector<std::string>& tags = {"FIDO.TEST"}) {
  node.Write("temp/00000001.PKT", EchoPacket(tags));
}

std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// The run ended with these lines last in QUASP.LOG and on standard error.
void ExpectAbortLines(const ScratchNode& node, const RunResult& r,
                      const std::vector<std::string>& lines, const std::string& name) {
  EXPECT_EQ(r.status, 1) << name << "\n" << r.output;
  std::string on_stderr;
  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    expected.push_back(Expand(line, node.dir()));
    on_stderr += "quasp: " + expected.back() + "\n";
  }
  EXPECT_EQ(WithoutLocation(r.errors), on_stderr) << name;
  const std::vector<std::string> log = node.LogTexts();
  ASSERT_GE(log.size(), expected.size()) << name;
  std::vector<std::string> tail;
  for (size_t i = log.size() - expected.size(); i < log.size(); ++i) {
    tail.push_back(WithoutLocation(log[i]));
  }
  EXPECT_EQ(tail, expected) << name;
}

int LogCount(const ScratchNode& node, const std::string& text) {
  const std::vector<std::string> log = node.LogTexts();
  return static_cast<int>(std::count(log.begin(), log.end(), text));
}

// Everything in the node directory, directories with a "/" (the lock file
// and the log left out).
std::vector<std::string> Entries(const ScratchNode& node) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(node.dir())) {
    std::string name = fs::relative(e.path(), node.dir()).string();
    if (name == "QUASP.LCK" || name == "QUASP.LOG") continue;
    names.push_back(name + (e.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kQuaspQspDamaged =
    "! Warning: QUASP.QSP is damaged; it is compiled again from QUASP.CFG";
const std::string kAreaQspDamaged =
    "! Warning: AREA.QSP is damaged; it is compiled again from AREA.CFG";

// One flipped bit in QUASP.QSP once turned MSGBASE into another directory,
// which quasp created and tossed into, exit 0. Each field is damaged in
// turn: the run says so, compiles QUASP.CFG again and tosses into base 1 of
// the configured MSGBASE, creating no directory of the damaged name.
TEST(ConfigSanity, DamagedQuaspQspIsCompiledAgainFromQuaspCfg) {
  // Where in the file: a letter of a directory's own name past the node's
  // path (found in the field that starts at `field`), or a fixed offset.
  const struct {
    const char* name;
    size_t field;
    const char* dir;  // nullptr: `field` is the offset itself
    int bit;
  } cases[] = {
      {"DOS date of QUASP.CFG", 0, nullptr, 0},
      {"version text", 5, nullptr, 3},
      {"SYSTEM", 28, "system", 0},
      {"TEMP", 68, "temp", 7},
      {"INBOUND", 108, "inbound", 1},
      {"MSGBASE", 228, "msgbase", 1},
      {"GOLDEDCONFIG", 308, "golded.cfg", 0},
      {"MSGSTOKEEP", 590, nullptr, 4},
      {"MAXAREAS", 715, nullptr, 7},
      {"MAXMSGSIZE", 849, nullptr, 2},
      {"personal name", 852, nullptr, 5},
      {"end of the personal names", 852 + 76, nullptr, 6},
      {"address net", 852 + 2 * 76 + 2, nullptr, 0},
      {"address domain", 852 + 2 * 76 + 8, nullptr, 5},
      {"address end record", 852 + 2 * 76 + 48, nullptr, 1},
      {"last byte", 852 + 2 * 76 + 2 * 48 - 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    CompiledNode(node, kFidoTest, CrLf({"PERSONAL Test Sysop"}));
    const std::string good = node.Read("QUASP.QSP");
    ASSERT_EQ(good.size(), 852u + 2 * 76 + 2 * 48) << c.name;
    const size_t at = c.dir == nullptr ? c.field : good.find(std::string("/") + c.dir, c.field) + 2;
    ASSERT_LT(at, good.size()) << c.name;
    const std::vector<std::string> entries = Entries(node);
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ (1 << c.bit));
    node.Write("QUASP.QSP", bad);
    WaitingPacket(node);

    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_EQ(LogCount(node, kQuaspQspDamaged), 1) << c.name;
    EXPECT_EQ(node.Read("QUASP.QSP"), good) << c.name;
    EXPECT_EQ(BaseTexts(node, 1).size(), 1u) << c.name;
    std::vector<std::string> now = Entries(node);
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), entries.begin(), entries.end(),
                        std::back_inserter(added));
    // Only the base, the duplicate database and the run's own files are new.
    for (const std::string& name : added) {
      EXPECT_TRUE(name.rfind("msgbase/", 0) == 0 || name.rfind("system/", 0) == 0 ||
                  name == "LINK.LOG")
          << c.name << ": " << name;
    }
  }
}

// With SYSTEM damaged the duplicate database was looked for elsewhere, found
// empty, and a message that came again was stored twice.
TEST(ConfigSanity, DamagedSystemSettingDoesNotLoseTheDupeDatabase) {
  ScratchNode node;
  CompiledNode(node);
  WaitingPacket(node);
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  ASSERT_EQ(BaseTexts(node, 1).size(), 1u);

  std::string qsp = node.Read("QUASP.QSP");
  // Not a change of case, which the path lookup would forgive.
  const size_t at = qsp.find("/system", 28) + 2;
  qsp[at] = static_cast<char>(qsp[at] ^ 0x01);  // "/sxstem"
  node.Write("QUASP.QSP", qsp);
  node.Write("temp/00000002.PKT", EchoPacket({"FIDO.TEST"}));
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(LogCount(node, kQuaspQspDamaged), 1);
  EXPECT_EQ(BaseTexts(node, 1).size(), 1u);  // the copy went to DUPES
  EXPECT_FALSE(fs::exists(node.Path("sxstem")));
}

// A compiled area list that lost its checksum is never taken for what it
// seems to hold: a base number turned from 1 to 3 would toss FIDO.TEST into
// another base, a list cut to its stamp would lose every area and create
// FIDO.TEST anew.
TEST(ConfigSanity, DamagedAreaQspIsCompiledAgainFromAreaCfg) {
  const struct {
    const char* name;
    size_t at;  // byte to flip, or npos to cut the file to `cut`
    size_t cut;
  } cases[] = {
      {"base number 1 made 3", 4 + 96, 0},
      {"uplink node", 4 + 84, 0},
      {"tag", 4 + 3, 0},
      {"cut to its stamp", std::string::npos, 4},
      {"emptied", std::string::npos, 0},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    CompiledNode(node);
    const std::string good = node.Read("AREA.QSP");
    const std::string golded = node.Read("goldarea.cfg");
    std::string bad = good;
    if (c.at == std::string::npos) {
      bad.resize(c.cut);
    } else {
      bad[c.at] = static_cast<char>(bad[c.at] ^ (c.at == 4 + 96 ? 0x02 : 0x01));
    }
    node.Write("AREA.QSP", bad);
    WaitingPacket(node);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_EQ(LogCount(node, kAreaQspDamaged), 1) << c.name;
    EXPECT_EQ(node.Read("AREA.QSP"), good) << c.name;
    EXPECT_EQ(node.Read("goldarea.cfg"), golded) << c.name;
    EXPECT_EQ(BaseTexts(node, 1).size(), 1u) << c.name;
    EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH003.BBS")) << c.name;
    EXPECT_EQ(node.Read("system/AREA.CFG"), kFidoTest) << c.name << ": no area created";
  }
}

// Two areas on one base (a reply would go to one uplink only), a tag given
// twice, two BASE lines in one area: each an error naming its lines, exit 1
// before any mail moves.
TEST(ConfigSanity, AreaCfgThatMixesAreasStopsTheRun) {
  const struct {
    const char* name;
    std::vector<std::string> area_cfg;
    std::string error;
  } cases[] = {
      {"two areas on BASE 1",
       {"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "AREA FIDO.OTHER", "BASE 1",
        "UPLINK 2:280/6"},
       "AREA.CFG line 5: BASE 1 is also the base of FIDO.TEST (line 2) (area FIDO.OTHER)"},
      {"a tag given twice",
       {"AREA FIDO.TEST", "BASE 1", "AREA fido.test", "BASE 2"},
       "AREA.CFG line 3: tag already given in line 1 (area FIDO.TEST)"},
      {"two BASE lines",
       {"AREA FIDO.TEST", "BASE 1", "BASE 2"},
       "AREA.CFG line 3: a second BASE line (the first is line 2) (area FIDO.TEST)"},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    MakeTossNode(node, "", CrLf(c.area_cfg));
    WaitingPacket(node);
    RunResult r = node.Run({"toss"});
    ExpectAbortLines(node, r, {c.error, "1 error(s) in AREA.CFG. Aborted."}, c.name);
    EXPECT_EQ(node.Read("temp/00000001.PKT"), EchoPacket({"FIDO.TEST"})) << c.name;
    EXPECT_FALSE(node.Exists("msgbase/AREA1")) << c.name;
    EXPECT_FALSE(node.Exists("AREA.QSP")) << c.name;
  }
}

// An AREA.CFG with no area while the compiled list holds some (cut to 0
// bytes by a crash) once moved FIDO.TEST's mail to a new base and emptied
// the GoldED area file. It is refused, and nothing changes; a node that
// really has no areas yet still starts.
TEST(ConfigSanity, EmptyAreaCfgIsRefusedWhileTheCompiledListHoldsAreas) {
  const std::string hint = " (restore AREA.CFG, or delete AREA.QSP to start without areas)";
  const struct {
    const char* name;
    const char* area_cfg;  // nullptr: removed
    std::string error;
  } cases[] = {
      {"0 bytes", "", "AREA.CFG is empty; the compiled list holds 1 area" + hint},
      {"comments only", "; areas\r\n\r\n;AREA FIDO.TEST\r\n",
       "AREA.CFG has no AREA line; the compiled list holds 1 area" + hint},
      {"missing", nullptr,
       "AREA.CFG not found (%D/system/AREA.CFG); the compiled list holds 1 area" + hint},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    CompiledNode(node);
    const std::string qsp = node.Read("AREA.QSP");
    const std::string golded = node.Read("goldarea.cfg");
    if (c.area_cfg == nullptr) {
      fs::remove(node.Path("system/AREA.CFG"));
    } else {
      node.Write("system/AREA.CFG", c.area_cfg);
    }
    WaitingPacket(node);
    for (int run = 1; run <= 2; ++run) {
      RunResult r = node.Run({"toss"});
      ExpectAbortLines(node, r, {c.error, "1 error(s) in AREA.CFG. Aborted."}, c.name);
    }
    EXPECT_EQ(node.Read("AREA.QSP"), qsp) << c.name;
    EXPECT_EQ(node.Read("goldarea.cfg"), golded) << c.name;
    EXPECT_TRUE(node.Exists("temp/00000001.PKT")) << c.name;
    EXPECT_FALSE(node.Exists("msgbase/AREA1")) << c.name;
    EXPECT_EQ(node.Exists("system/AREA.CFG"), c.area_cfg != nullptr) << c.name;
  }

  // A new node: no compiled list, an empty AREA.CFG. The toss creates the area.
  ScratchNode fresh;
  MakeTossNode(fresh, "", "");
  fresh.Write("system/AREA.CFG", "");
  WaitingPacket(fresh);
  RunResult r = fresh.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(fresh, "New area FIDO.TEST, 2:280/5555.0, base #1"));
  EXPECT_EQ(BaseTexts(fresh, 1).size(), 1u);
}

// An AREA.CFG linked to /dev/null was read as empty, and the run stopped
// midway after emptying AREA.QSP. It is refused as no regular file before
// anything is written.
TEST(ConfigSanity, AreaCfgThatIsADeviceIsRefused) {
  ScratchNode node;
  CompiledNode(node);
  const std::string qsp = node.Read("AREA.QSP");
  const std::string golded = node.Read("goldarea.cfg");
  fs::remove(node.Path("system/AREA.CFG"));
  fs::create_symlink("/dev/null", node.Path("system/AREA.CFG"));
  WaitingPacket(node);
  RunResult r = node.Run({"toss"});
  ExpectAbortLines(node, r,
                   {"Runtime error #75, source code line N",
                    "Detail: Path/file access error (A character device, not a regular file)",
                    "File: %D/system/AREA.CFG"},
                   "/dev/null");
  EXPECT_EQ(node.Read("AREA.QSP"), qsp);
  EXPECT_EQ(node.Read("goldarea.cfg"), golded);
  EXPECT_TRUE(node.Exists("temp/00000001.PKT"));
}

// QUASP.CFG that is a directory, a FIFO or a device once gave "QUASP.CFG
// not present"; it is there, and refused as no regular file. The compiled
// copies and STAMPS.QSP, which config reads as well, are refused the same
// way without waiting; so is an AREADESC FIFO, at start-up, before any mail
// moves.
TEST(ConfigSanity, NoRegularFileWhereConfigurationIsReadIsRefusedWithoutWaiting) {
  const std::string fifo = "Detail: Path/file access error (A FIFO, not a regular file)";
  const struct {
    const char* name;
    const char* file;
    char kind;  // 'd' directory, 'p' FIFO, 'c' link to /dev/null
    std::string extra_lines;
    std::vector<std::string> lines;
  } cases[] = {
      {"QUASP.CFG a directory",
       "QUASP.CFG",
       'd',
       "",
       {"Runtime error #75, source code line N", "Detail: Path/file access error (Is a directory)",
        "File: QUASP.CFG (%D/QUASP.CFG)"}},
      {"QUASP.CFG linked to /dev/null",
       "QUASP.CFG",
       'c',
       "",
       {"Runtime error #75, source code line N",
        "Detail: Path/file access error (A character device, not a regular file)",
        "File: QUASP.CFG (%D/QUASP.CFG)"}},
      {"QUASP.QSP a FIFO",
       "QUASP.QSP",
       'p',
       "",
       {"Runtime error #75, source code line N", fifo, "File: QUASP.QSP (%D/QUASP.QSP)"}},
      {"AREA.QSP a FIFO",
       "AREA.QSP",
       'p',
       "",
       {"Runtime error #75, source code line N", fifo, "File: AREA.QSP (%D/AREA.QSP)"}},
      {"STAMPS.QSP a FIFO",
       "STAMPS.QSP",
       'p',
       "",
       {"Runtime error #75, source code line N", fifo, "File: STAMPS.QSP (%D/STAMPS.QSP)"}},
      {"AREADESC a FIFO",
       "areas.fifo",
       'p',
       "AREADESC %D/areas.fifo\r\n",
       {"Runtime error #75, source code line N", fifo, "File: %D/areas.fifo"}},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    CompiledNode(node, kFidoTest, Expand(c.extra_lines, node.dir()));
    const std::string path = node.Path(c.file);
    fs::remove(path);
    if (c.kind == 'd') fs::create_directory(path);
    if (c.kind == 'p') {
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << c.name;
    }
    if (c.kind == 'c') fs::create_symlink("/dev/null", path);
    WaitingPacket(node);
    RunResult r;
    {
      FifoRescue rescue({path});
      r = node.Run({"toss"});
    }
    ExpectAbortLines(node, r, c.lines, c.name);
    EXPECT_TRUE(node.Exists("temp/00000001.PKT")) << c.name;
    EXPECT_FALSE(node.Exists("msgbase/AREA1")) << c.name;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_FALSE(S_ISREG(st.st_mode)) << c.name << ": replaced";
  }
}

std::string Areas(int n) {
  std::vector<std::string> lines = {"; areas"};
  for (int i = 1; i <= n; ++i) {
    lines.push_back("AREA A" + std::to_string(i));
    lines.push_back("BASE " + std::to_string(i));
  }
  return CrLf(lines);
}

// 1,000 areas gave "Can't allocate enough memory", when the cause is the
// table's limit of 999 areas. Each limit is named for what it is: the 999
// areas, the MAXAREAS setting, and memory only when memory is short.
TEST(ConfigSanity, TooManyAreasNameTheLimitTheyMeet) {
  const std::string plenty = std::to_string(65536 + 216 * 2000);
  const struct {
    const char* name;
    int areas;
    std::string extra_lines;
    std::string free_memory;
    std::vector<std::string> lines;
  } cases[] = {
      {"1000 areas",
       1000,
       "",
       plenty,
       {"AREA.CFG line 2000: area 1000; at most 999 areas can be configured (area A1000)",
        "1 error(s) in AREA.CFG. Aborted."}},
      {"MAXAREAS 100, 150 areas",
       150,
       "MAXAREAS 100\r\n",
       plenty,
       {"AREA.QSP holds 150 areas; MAXAREAS in QUASP.CFG allows 100."}},
      {"memory for 250, 300 areas",
       300,
       "",
       std::to_string(65536 + 216 * 250),
       {"Can't allocate enough memory to read AREA.QSP! 250/300 records."}},
  };
  for (const auto& c : cases) {
    ScratchNode node;
    MakeTossNode(node, c.extra_lines, Areas(c.areas));
    RunResult r = node.Run({"areafile"}, {{"QUASP_FREE_MEMORY", c.free_memory}});
    ExpectAbortLines(node, r, c.lines, c.name);
  }
  // 999 areas load.
  ScratchNode node;
  MakeTossNode(node, "", Areas(999));
  RunResult r = node.Run({"areafile"}, {{"QUASP_FREE_MEMORY", plenty}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Logged(node, "Free memory " + plenty + " bytes, 999/999 areas allocated. (100%)"));
}

// A file saved as UTF-8 with a byte order mark: the GoldED file once gave
// "No addresses found", QUASP.CFG an unknown keyword, AREA.CFG lost its first
// area. The mark is skipped in each.
TEST(ConfigSanity, ByteOrderMarkAtTheStartOfAConfigurationFileIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const char* file : {"golded.cfg", "QUASP.CFG", "system/AREA.CFG"}) {
    ScratchNode node;
    MakeTossNode(node, "", kFidoTest);
    node.Write(file, bom + node.Read(file));
    WaitingPacket(node);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 0) << file << "\n" << r.output;
    EXPECT_EQ(BaseTexts(node, 1).size(), 1u) << file;
    EXPECT_EQ(node.Read("system/AREA.CFG").find("Area       FIDO.TEST"), std::string::npos)
        << file << ": FIDO.TEST created again";
  }
}

// A missing AREADESC file was found only mid-toss, when a new area arrived,
// and ended the run with mail half tossed. It is checked at start-up: a
// warning that repeats on every run, and new areas get their usual
// description, so a descriptions list being fetched anew stops no mail.
TEST(ConfigSanity, MissingAreaDescFileIsAWarningAtStartUp) {
  ScratchNode node;
  MakeTossNode(node, "AREADESC " + node.dir() + "/areas.txt\r\n", kFidoTest);
  node.Write("temp/00000001.PKT", EchoPacket({"FIDO.TEST", "NEW.ECHO"}));
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string warning = "! Warning: AREADESC file " + node.dir() +
                              "/areas.txt not found; new areas get the description \"Area <tag>\"";
  const std::vector<std::string> log = node.LogTexts();
  const auto at = std::find(log.begin(), log.end(), warning);
  ASSERT_NE(at, log.end());
  EXPECT_EQ(*(at + 1), "! 1 config warning(s).");
  EXPECT_LT(at - log.begin(), std::find(log.begin(), log.end(), "Toss function.") - log.begin());
  EXPECT_NE(node.Read("system/AREA.CFG").find("Desc       Area NEW.ECHO\r\n"), std::string::npos);
  EXPECT_EQ(BaseTexts(node, 1).size(), 1u);
  EXPECT_EQ(BaseTexts(node, 2).size(), 1u);

  // Once the file is there, it gives the descriptions.
  node.Write("areas.txt", "ANOTHER.ECHO Another echo\r\n");
  node.Write("temp/00000002.PKT", EchoPacket({"ANOTHER.ECHO"}));
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_EQ(LogCount(node, warning), 1);
  EXPECT_NE(node.Read("system/AREA.CFG").find("Desc       Another echo\r\n"), std::string::npos);
}

// The toss appends the areas it creates to AREA.CFG; what it appends passes
// the checks of the next start. A tag in another case is the configured
// area (the lookup compares as the checks do), and a new area takes no base
// that a configured area owns, even one without mail yet.
TEST(ConfigSanity, CreatedAreasNeverShareATagOrABase) {
  ScratchNode node;
  CompiledNode(node, CrLf({"AREA FIDO.TEST", "BASE 1", "AREA NO.MAIL.YET", "BASE 2"}));
  node.Write("temp/00000001.PKT", EchoPacket({"fido.test", " FIDO.TEST", "NEW.ECHO"}));
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(BaseTexts(node, 1).size(), 2u);
  EXPECT_TRUE(Logged(node, "New area NEW.ECHO, 2:280/5555.0, base #3"));
  const std::vector<std::string> log = node.LogTexts();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("New area ", 0) == 0; }),
            1);
  // The next start compiles the appended AREA.CFG without a fault.
  node.Touch("system/AREA.CFG", 1700000000);
  r = node.Run({"areafile"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.errors, "");
}

}  // namespace
}  // namespace quasp::test_support
