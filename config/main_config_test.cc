#include "config/main_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/source_stamps.h"
#include "fido/address.h"
#include "frame/fixed_fields.h"
#include "frame/text.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "tests/support/config_test_support.h"

namespace quasp::config {
namespace {

using quasp::test_support::CrLf;

// A tab does not separate, so "INBOUND", tab and path form one upper-cased keyword with no value.
// With a blank later in the path, the split comes there and only "y" is left as the value. A
// semicolon inside a value is ordinary text.
TEST(SplitConfigLine, SplitsAtFirstBlankOnly) {
  struct Case {
    const char* line;
    const char* keyword;
    const char* value;
  } cases[] = {
      {"inbound c:\\fido\\in", "INBOUND", "c:\\fido\\in"},
      {"Inbound    c:\\fido\\in", "INBOUND", "c:\\fido\\in"},
      {"  ORIGIN  My BBS ; not a comment  ", "ORIGIN", "My BBS ; not a comment"},
      {"INBOUND\tc:\\fido\\in", "INBOUND\tC:\\FIDO\\IN", ""},
      {"inbound\tc:\\x y", "INBOUND\tC:\\X", "y"},
      {"SeenBy", "SEENBY", ""},
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    ConfigLine split = SplitConfigLine(c.line);
    EXPECT_EQ(split.keyword, c.keyword) << c.line;
    EXPECT_EQ(split.value, c.value) << c.line;
  }
}

// Each keyword line lands, in its stored form and width, at its header offset.
TEST(ConfigHeader, KeywordValuesAtTheirOffsets) {
  const std::string path39 = "c:\\" + std::string(36, 'p');  // 40 with its backslash
  const std::string origin60(60, 'o');
  struct Case {
    std::string line;
    size_t offset;
    std::string stored;
  } cases[] = {
      {"inbound c:\\fido\\in", 108, frame::PadBlanks("C:\\FIDO\\IN\\", 40)},
      {"SYSTEM c:\\fido\\", 28, frame::PadBlanks("C:\\FIDO\\", 40)},
      {"TEMP " + path39, 68, frame::UpperCase(path39) + "\\"},
      {"LASTCOMB c:\\bbs", 268, frame::PadBlanks("C:\\BBS\\", 40)},
      {"GOLDEDCONFIG c:\\golded\\golded.cfg", 308, frame::PadBlanks("C:\\GOLDED\\GOLDED.CFG", 40)},
      {"AREAFILE c:\\golded\\Areas.gld", 348, frame::PadBlanks("c:\\golded\\Areas.gld", 40)},
      {"UNPACK unzip -o %S", 428, frame::PadBlanks("unzip -o %S", 80)},
      {"PACK zip -j %s", 508, frame::PadBlanks("zip -j %s", 80)},
      {"ORIGIN " + origin60, 594, origin60},
      {"TEAR My tear", 654, frame::PadBlanks("My tear", 20)},
      {"RESCAN c:\\bbs\\rescan.now", 674, frame::PadBlanks("C:\\BBS\\RESCAN.NOW", 40)},
      {"RUNBEFORETOSS sh x.sh ; echo", 720, frame::PadBlanks("sh x.sh ; echo", 128)},
      {"SCREEN bios", 588, std::string("\x01\x00", 2)},
      {"SCREEN Mono", 588, std::string("\x00\x00", 2)},
      {"SCREEN colour", 588, std::string("\x02\x00", 2)},
      {"MSGSTOKEEP 350", 590, "\x5e\x01"},
      {"DUPERECORDS 5000", 592, "\x88\x13"},
      {"MAXAREAS 100", 714, std::string("\x64\x00", 2)},
      {"USEIMSGID Yes", 716, "\xff\xff"},
      {"USEIMSGID Y", 716, std::string("\x00\x00", 2)},
      {"USEAREAKLUDGE yes", 718, "\xff\xff"},
      {"MAXMSGSIZE 100000", 848, std::string("\xa0\x86\x01\x00", 4)},
      {"SCREENLENGTH 50", 588, std::string("\x02\x00", 2)},
  };
  for (const Case& c : cases) {
    Settings config;
    EXPECT_TRUE(ApplyConfigKeyword(SplitConfigLine(c.line), config)) << c.line;
    std::string header = EncodeConfigHeader(config);
    ASSERT_EQ(header.size(), kConfigHeaderSize);
    EXPECT_EQ(header.substr(c.offset, c.stored.size()), c.stored) << c.line;
  }
}

// Values their setting cannot hold are refused, not cut or wrapped: the
// setting keeps its default and the problem names the rule. A path, file
// name or command cut to its field would name another one.
TEST(ConfigHeader, ValuesTheSettingCannotHold) {
  const std::string path38 = "c:\\" + std::string(38, 'p');  // 42 with a backslash
  const std::string name41(41, 'f');
  struct Case {
    std::string line;
    std::string problem;  // "" when accepted
  } cases[] = {
      {"MAXMSGSIZE", "not a whole number from 1024 to 1048576"},
      {"MAXMSGSIZE 0", "not a whole number from 1024 to 1048576"},
      {"MAXMSGSIZE 1", "not a whole number from 1024 to 1048576"},
      {"MAXMSGSIZE 32k", "not a whole number from 1024 to 1048576"},
      {"MAXMSGSIZE 99999999999999999999", "not a whole number from 1024 to 1048576"},
      {"MAXMSGSIZE 1024", ""},
      {"MSGSTOKEEP -1", "not a whole number from 0 to 32767"},
      {"MSGSTOKEEP 40000", "not a whole number from 0 to 32767"},
      {"MSGSTOKEEP 0", ""},
      {"DUPERECORDS 0", "not a whole number from 1 to 32767"},
      {"DUPERECORDS 1e3", "not a whole number from 1 to 32767"},
      {"MAXAREAS 0", "not a whole number of 1 or more"},
      {"MAXAREAS -2000", "not a whole number of 1 or more"},
      {"MAXAREAS 2k", "not a whole number of 1 or more"},
      {"MAXAREAS", "not a whole number of 1 or more"},
      {"MAXAREAS 999", ""},
      {"TEMP c:\\" + std::string(37, 'p'), "longer than its 40 characters"},  // 41 with a backslash
      {"TEMP c:\\" + std::string(36, 'p'), ""},
      {"SYSTEM " + path38, "longer than its 40 characters"},
      {"LASTCOMB " + path38, "longer than its 40 characters"},
      {"GOLDEDCONFIG " + name41, "longer than its 40 characters"},
      {"AREAFILE " + name41, "longer than its 40 characters"},
      {"AREADESC " + name41, "longer than its 40 characters"},
      {"RESCAN " + name41, "longer than its 40 characters"},
      // A Linux path or file name may be as long as the host takes one;
      // the commands keep their fields.
      {"TEMP /" + std::string(4093, 'p'), ""},  // 4095 with a backslash
      {"TEMP /" + std::string(4094, 'p'), "longer than its 4095 characters"},
      {"GOLDEDCONFIG /" + std::string(300, 'g'), ""},
      {"RESCAN /" + name41, ""},
      {"UNPACK /" + std::string(80, 'u'), "longer than its 80 characters"},
      {"UNPACK " + std::string(81, 'u'), "longer than its 80 characters"},
      {"PACK " + std::string(81, 'p'), "longer than its 80 characters"},
      {"RUNBEFORETOSS " + std::string(129, 'r'), "longer than its 128 characters"},
  };
  for (const Case& c : cases) {
    Settings config;
    const std::string before = EncodeConfigHeader(config);
    std::string problem = "unset", warning = "unset";
    EXPECT_TRUE(ApplyConfigKeyword(SplitConfigLine(c.line), config, &problem, &warning)) << c.line;
    EXPECT_EQ(problem, c.problem) << c.line;
    EXPECT_EQ(warning, "") << c.line;
    if (!c.problem.empty()) {
      EXPECT_EQ(EncodeConfigHeader(config), before) << c.line;
    }
  }
}

// A path longer than its field is in the record of long paths, whole, and
// its field blank; one that fits stays in its field, and without a long one
// there is no record at all.
TEST(ConfigHeader, LongPathsTravelInTheirOwnRecord) {
  Settings config;
  const std::string fits = "/" + std::string(38, 's');   // 40 with a backslash
  const std::string temp = "/" + std::string(199, 't');  // 201
  const std::string golded = "/" + std::string(250, 'g');
  const std::string rescan = "/" + std::string(60, 'r');
  for (const std::string& line :
       {"SYSTEM " + fits, "TEMP " + temp, "GOLDEDCONFIG " + golded, "RESCAN " + rescan}) {
    ASSERT_TRUE(ApplyConfigKeyword(SplitConfigLine(line), config)) << line;
  }
  const std::string header = EncodeConfigHeader(config);
  EXPECT_EQ(header.substr(28, 40), fits + "\\");
  EXPECT_EQ(header.substr(68, 40), std::string(40, ' '));
  const std::string record = EncodeLongPathRecord(config);
  const std::string file = header + std::string(76, ' ') + record;
  EXPECT_EQ(LongPathRecordSize(file), record.size());
  Settings read = DecodeConfigHeader(std::span<const char, kConfigHeaderSize>(file.data(), 852));
  ApplyLongPathRecord(file, read);
  EXPECT_EQ(read.system, fits + "\\");
  EXPECT_EQ(read.temp, temp + "\\");
  EXPECT_EQ(read.golded_config, golded);
  EXPECT_EQ(read.rescan, rescan);

  Settings short_paths;
  ASSERT_TRUE(ApplyConfigKeyword(SplitConfigLine("SYSTEM " + fits), short_paths));
  EXPECT_EQ(EncodeLongPathRecord(short_paths), "");
  EXPECT_EQ(LongPathRecordSize(EncodeConfigHeader(short_paths) + std::string(76, ' ')), 0u);
}

// A text longer than its field is cut to it, and a MAXAREAS above what the
// area table holds lowered to 999: the run goes on, with a warning.
TEST(ConfigHeader, LongTextsAreCutAndMaxAreasLoweredWithAWarning) {
  struct Case {
    std::string line;
    size_t offset;  // in the header
    std::string stored;
    std::string warning;  // "" when none
  } cases[] = {
      {"ORIGIN " + std::string(60, 'o') + "0123456789", 594, std::string(60, 'o'),
       "cut to its 60 characters"},
      {"ORIGIN " + std::string(60, 'o'), 594, std::string(60, 'o'), ""},
      {"TEAR My own tear line, long", 654, "My own tear line, lo", "cut to its 20 characters"},
      {"MAXAREAS 2000", 714, "\xe7\x03", "lowered from 2000 to 999"},
      {"MAXAREAS 1000", 714, "\xe7\x03", "lowered from 1000 to 999"},
      {"MAXAREAS 99999999999999999999", 714, "\xe7\x03",
       "lowered from 99999999999999999999 to 999"},
      {"MAXAREAS 100", 714, std::string("\x64\x00", 2), ""},
  };
  for (const Case& c : cases) {
    Settings config;
    std::string problem = "unset", warning = "unset";
    EXPECT_TRUE(ApplyConfigKeyword(SplitConfigLine(c.line), config, &problem, &warning)) << c.line;
    EXPECT_EQ(problem, "") << c.line;
    EXPECT_EQ(warning, c.warning) << c.line;
    EXPECT_EQ(EncodeConfigHeader(config).substr(c.offset, c.stored.size()), c.stored) << c.line;
  }

  // A personal name is cut to the 36 characters a packet's name is cut to.
  Settings config;
  std::string problem, warning;
  EXPECT_TRUE(ApplyConfigKeyword(SplitConfigLine("PERSONAL " + std::string(37, 'n')), config,
                                 &problem, &warning));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(warning, "cut to its 36 characters");
  EXPECT_EQ(config.personal_names, "|" + std::string(36, 'N') + "|");
}

TEST(ConfigHeader, DefaultsAndUnknownKeywords) {
  Settings config;
  for (const char* line : {"INBOUND\tc:\\fido\\in", "FOO bar", "AREA x"}) {
    EXPECT_FALSE(ApplyConfigKeyword(SplitConfigLine(line), config)) << line;
  }
  std::string header = EncodeConfigHeader(config);
  EXPECT_EQ(header.substr(588, 6), std::string("\x02\x00\xc8\x00\xe8\x03", 6));
  EXPECT_EQ(header.substr(714, 6), std::string("\xe7\x03\x00\x00\x00\x00", 6));
  EXPECT_EQ(header.substr(848, 4), std::string("\xff\x7f\x00\x00", 4));
  EXPECT_EQ(header.substr(28, 400), std::string(400, ' '));
  Settings back = DecodeConfigHeader(platform::FixedSpan<kConfigHeaderSize>(header));
  EXPECT_EQ(back.max_msg_size, 32767);
  EXPECT_EQ(back.msgs_to_keep, 200);
}

// What the header holds comes back as the run uses it: texts without their
// padding, the choices as they were chosen, and a SCREEN word no method has
// as MONO.
TEST(ConfigHeader, DecodedSettingsAreTheEncodedOnes) {
  Settings config;
  for (const char* line : {"INBOUND c:\\fido\\in", "ORIGIN  My BBS", "SCREEN bios", "USEIMSGID yes",
                           "MAXMSGSIZE 4096", "MSGSTOKEEP 7"}) {
    ASSERT_TRUE(ApplyConfigKeyword(SplitConfigLine(line), config)) << line;
  }
  const CompiledStamps stamps{0x1234, 0x5678, "v1.01", 9, 10};
  std::string header = EncodeConfigHeader(config, stamps);
  CompiledStamps back_stamps;
  const Settings back =
      DecodeConfigHeader(platform::FixedSpan<kConfigHeaderSize>(header), &back_stamps);
  EXPECT_EQ(back.inbound, "C:\\FIDO\\IN\\");
  EXPECT_EQ(back.origin, "My BBS");
  EXPECT_EQ(back.tear, "");
  EXPECT_EQ(back.screen, frame::kBios);
  EXPECT_TRUE(back.use_imsgid);
  EXPECT_FALSE(back.use_area_kludge);
  EXPECT_EQ(back.max_msg_size, 4096);
  EXPECT_EQ(back.msgs_to_keep, 7);
  EXPECT_EQ(back_stamps.version, "v1.01");
  EXPECT_EQ(back_stamps.golded_time, 10);
  EXPECT_EQ(EncodeConfigHeader(back, back_stamps), header);

  header.replace(588, 2, std::string("\x07\x00", 2));
  EXPECT_EQ(DecodeConfigHeader(platform::FixedSpan<kConfigHeaderSize>(header)).screen,
            frame::kMono);
}

class ConfigFileTest : public InScratchNode {
 protected:
  static constexpr long kCfgTime = 1700000000;  // even: a whole DOS 2-second step
  static constexpr long kGoldedTime = 1700001000;

  void WriteConfig(const std::string& extra = "") {
    node_.WriteStandardConfig(extra);
    node_.Touch("QUASP.CFG", kCfgTime);
    node_.Touch("golded.cfg", kGoldedTime);
  }
  // Marks the ORIGIN field of QUASP.QSP, so a load that did not recompile
  // shows the mark. The checksum is recorded anew: it is no damage.
  void MarkCompiledFile() { ChangeCompiledFile(594, "MARK"); }
  void ChangeCompiledFile(size_t at, const std::string& bytes) {
    std::string qsp = node_.Read("QUASP.QSP");
    qsp.replace(at, bytes.size(), bytes);
    node_.Write("QUASP.QSP", qsp);
    RecordStamp(kQuaspQspSum, ChecksumRecord(Crc32(qsp)));
  }
  bool Recompiled() const { return cfg_.origin.compare(0, 4, "MARK") != 0; }
};

TEST_F(ConfigFileTest, CompiledFileLayout) {
  WriteConfig(CrLf({"PERSONAL John Smith", "personal j smith"}));
  node_.Write("golded.cfg", CrLf({"ADDRESS 2:280/5555@fidonet", "AKA 2:280/5555.1"}));
  node_.Touch("golded.cfg", kGoldedTime);
  CompileConfiguration();

  const std::string qsp = node_.Read("QUASP.QSP");
  ASSERT_EQ(qsp.size(), 852u + 3 * 76 + 3 * 48);
  auto [cfg_date, cfg_time] = DosStamp(kCfgTime);
  auto [gold_date, gold_time] = DosStamp(kGoldedTime);
  EXPECT_EQ(platform::DecodeFixed16(qsp.data() + 0), cfg_date);
  EXPECT_EQ(platform::DecodeFixed16(qsp.data() + 2), cfg_time);
  EXPECT_EQ(qsp.substr(4, 20), frame::PadBlanks("v1.01", 20));
  EXPECT_EQ(platform::DecodeFixed16(qsp.data() + 24), gold_date);
  EXPECT_EQ(platform::DecodeFixed16(qsp.data() + 26), gold_time);
  // LASTCOMB not configured: it takes the MSGBASE value.
  EXPECT_EQ(qsp.substr(268, 40), qsp.substr(228, 40));
  EXPECT_EQ(qsp.substr(852, 76),
            frame::PadBlanks("JOHN SMITH", 36) + frame::PadBlanks("PERSONAL", 40));
  EXPECT_EQ(qsp.substr(928, 76),
            frame::PadBlanks("J SMITH", 36) + frame::PadBlanks("PERSONAL", 40));
  EXPECT_EQ(qsp.substr(1004, 76), std::string(76, ' '));
  EXPECT_EQ(qsp.substr(1080, 8), std::string("\x02\x00\x18\x01\xb3\x15\x00\x00", 8));
  EXPECT_EQ(qsp.substr(1088, 40), frame::PadBlanks("fidonet", 40));
  EXPECT_EQ(qsp.substr(1128, 8), std::string("\x02\x00\x18\x01\xb3\x15\x01\x00", 8));
  // The end record: zone 0, the rest repeating the last address.
  EXPECT_EQ(qsp.substr(1176, 48), std::string("\x00\x00", 2) + qsp.substr(1130, 46));
  EXPECT_FALSE(node_.Exists("QUASP.$$$"));
}

TEST_F(ConfigFileTest, LoadPublishesSettingsAndCreatesDirectories) {
  WriteConfig(CrLf({"PERSONAL John Smith", "PERSONAL", "PERSONAL J Smith", "ORIGIN My BBS"}));
  LoadConfiguration();

  const Settings& cfg = cfg_;
  // Linux paths keep the case they were typed in.
  const std::string dir = node_.dir();
  EXPECT_EQ(cfg.system, dir + "/system\\");
  EXPECT_EQ(cfg.msgbase, dir + "/msgbase\\");
  EXPECT_EQ(cfg.lastcomb, cfg.msgbase);  // settings hold values, not padded fields
  EXPECT_EQ(cfg.area_file, node_.dir() + "/goldarea.cfg");  // as typed
  EXPECT_EQ(cfg.origin, "My BBS");
  EXPECT_EQ(cfg.screen, 0);
  // The empty PERSONAL line is skipped: it would end the name records early.
  EXPECT_EQ(cfg.personal_names, "|JOHN SMITH|J SMITH|");
  ASSERT_EQ(addresses_.size(), 1u);
  EXPECT_EQ(fido::AddressText(addresses_[0]), "2:280/5555.0@fidonet");

  std::vector<std::string> created;
  for (const std::string& text : node_.LogTexts()) {
    if (text.rfind("Creating ", 0) == 0) created.push_back(text.substr(9));
  }
  // The log shows them as host paths, ready to paste into a shell.
  std::vector<std::string> expected;
  for (const char* sub : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    expected.push_back(dir + "/" + sub + "/");
    // Created as typed, so a mailer configured with the same name finds them.
    EXPECT_TRUE(std::filesystem::is_directory(node_.Path(sub))) << sub;
  }
  EXPECT_EQ(created, expected);
}

TEST_F(ConfigFileTest, RecompilesOnlyWhenASourceChanged) {
  struct Case {
    const char* name;
    const char* file;  // touched, or nullptr
    long unix_time;
    bool tamper_version;
    bool recompiled;
  } cases[] = {
      {"nothing changed", nullptr, 0, false, false},
      // The DOS stamp is the same; the modification time is not.
      {"QUASP.CFG within the same 2 seconds", "QUASP.CFG", kCfgTime + 1, false, true},
      {"QUASP.CFG touched", "QUASP.CFG", kCfgTime + 2, false, true},
      {"GoldED file touched", "golded.cfg", kGoldedTime - 60, false, true},
      {"other version text", nullptr, 0, true, true},
  };
  for (const Case& c : cases) {
    WriteConfig();
    LoadConfiguration();
    MarkCompiledFile();
    if (c.tamper_version) ChangeCompiledFile(4, "v1.00");
    if (c.file != nullptr) node_.Touch(c.file, c.unix_time);
    LoadConfiguration();
    EXPECT_EQ(Recompiled(), c.recompiled) << c.name;
  }
}

// A QUASP.QSP whose stamps an earlier build recorded was compiled when
// 2:280/55x5 still passed as 2:280/55: its sources are checked once more,
// even though neither changed since.
TEST_F(ConfigFileTest, CopyCompiledBeforeAddressesWereCheckedIsCheckedAgain) {
  WriteConfig();
  LoadConfiguration();
  // The GoldED file as it stood then, with the very size and time the
  // compiled copy records; and the stamps under that build's keys.
  node_.Write("golded.cfg", CrLf({"USERNAME Test Sysop", "ADDRESS 2:280/55x5@fidonet"}));
  node_.Touch("golded.cfg", kGoldedTime);
  std::string stamps = node_.Read("STAMPS.QSP");
  for (size_t at; (at = stamps.find("QUASP.QSP2<")) != std::string::npos;) {
    stamps.replace(at, 11, "QUASP.QSP<");
  }
  node_.Write("STAMPS.QSP", stamps);
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  EndCapture();
  EXPECT_TRUE(LogHas("Bad address: ADDRESS 2:280/55x5@fidonet in line 2 of " +
                     node_.Path("golded.cfg") +
                     " (node \"55x5\" is not a whole number from 0 to 32767)"));
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
}

// What a load published, for telling two loads apart.
std::string Published(const Settings& c, const std::vector<fido::Address>& addresses) {
  std::string text = c.system + "|" + c.temp + "|" + c.inbound + "|" + c.outbound + "|" +
                     c.netmail + "|" + c.msgbase + "|" + c.lastcomb + "|" + c.golded_config + "|" +
                     c.area_file + "|" + c.area_desc + "|" + c.unpack + "|" + c.pack + "|" +
                     c.run_before_toss + "|" + c.rescan + "|" + c.origin + "|" + c.tear + "|" +
                     c.personal_names;
  for (int n :
       {static_cast<int>(c.screen), int{c.msgs_to_keep}, int{c.dupe_records}, int{c.max_areas}}) {
    text += "|" + std::to_string(n);
  }
  text += "|" + std::to_string(c.max_msg_size) + "|" + std::to_string(c.use_imsgid) +
          std::to_string(c.use_area_kludge) + "|" + std::to_string(c.external_timeout);
  for (const fido::Address& a : addresses) text += "|" + fido::AddressText(a);
  return text;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// One flipped bit anywhere in QUASP.QSP (a path, a number, a personal name,
// an address, the stamps, the version) is found by its checksum, said, and
// compiled away: the run goes on with the settings of QUASP.CFG, never with
// MSGBASE turned into another directory. A flipped bit in STAMPS.QSP is
// harmless: at worst a compile that was not needed.
TEST_F(ConfigFileTest, EveryFlippedBitIsFoundOrHarmless) {
  WriteConfig(CrLf({"PERSONAL John Smith", "ORIGIN My BBS", "MAXAREAS 500", "USEIMSGID yes",
                    "EXTERNALTIMEOUT 900"}));
  node_.Write("golded.cfg", CrLf({"ADDRESS 2:280/5555@fidonet", "AKA 2:280/5555.1"}));
  node_.Touch("golded.cfg", kGoldedTime);
  BeginCapture();
  LoadConfiguration();
  const std::string good = node_.Read("QUASP.QSP");
  const std::string stamps = node_.Read("STAMPS.QSP");
  const std::string published = Published(cfg_, addresses_);
  ASSERT_EQ(good.size(), 852u + 2 * 76 + 3 * 48 + 8);  // and the EXTERNALTIMEOUT record
  const std::string damaged =
      "! Warning: QUASP.QSP is damaged; it is compiled again from QUASP.CFG";

  struct File {
    const char* name;
    const std::string& bytes;
  };
  for (const File& target : {File{"QUASP.QSP", good}, File{"STAMPS.QSP", stamps}}) {
    for (size_t at = 0; at < target.bytes.size(); ++at) {
      node_.Write("QUASP.QSP", good);
      node_.Write("STAMPS.QSP", stamps);
      std::string bad = target.bytes;
      bad[at] = static_cast<char>(bad[at] ^ (1 << (at % 8)));
      node_.Write(target.name, bad);
      const int warned = Count(node_.LogTexts(), damaged);
      cfg_ = Settings{};
      LoadConfiguration();
      const std::string where = std::string(target.name) + " byte " + std::to_string(at);
      EXPECT_EQ(Published(cfg_, addresses_), published) << where;
      EXPECT_EQ(node_.Read("QUASP.QSP"), good) << where;
      if (target.name == std::string("QUASP.QSP")) {
        EXPECT_EQ(Count(node_.LogTexts(), damaged), warned + 1) << where;
      }
    }
  }
  EndCapture();
}

// Cut short, grown, emptied: each is damage, compiled away with the warning.
// A missing QUASP.QSP is only compiled, as on a node's first run.
TEST_F(ConfigFileTest, CutGrownOrMissingCompiledFile) {
  WriteConfig();
  BeginCapture();
  LoadConfiguration();
  const std::string good = node_.Read("QUASP.QSP");
  const std::string published = Published(cfg_, addresses_);
  const struct {
    const char* name;
    std::string bytes;  // "-": the file is removed
    bool warned;
  } cases[] = {
      {"cut after the header", good.substr(0, 852), true},
      {"cut in the address end record", good.substr(0, good.size() - 1), true},
      {"one byte more", good + "x", true},
      {"empty", "", true},
      {"missing", "-", false},
  };
  const std::string damaged =
      "! Warning: QUASP.QSP is damaged; it is compiled again from QUASP.CFG";
  for (const auto& c : cases) {
    if (c.bytes == "-") {
      std::filesystem::remove(node_.Path("QUASP.QSP"));
    } else {
      node_.Write("QUASP.QSP", c.bytes);
    }
    const int warned = Count(node_.LogTexts(), damaged);
    cfg_ = Settings{};
    LoadConfiguration();
    EXPECT_EQ(Published(cfg_, addresses_), published) << c.name;
    EXPECT_EQ(node_.Read("QUASP.QSP"), good) << c.name;
    EXPECT_EQ(Count(node_.LogTexts(), damaged), warned + (c.warned ? 1 : 0)) << c.name;
  }
  EndCapture();
}

TEST_F(ConfigFileTest, UnknownKeywordsAbortWithoutCompiledFile) {
  WriteConfig();
  node_.Write("QUASP.CFG",
              CrLf({"; settings", "SYSTEM c:\\sys", "INBOUND\tc:\\fido\\in", "", "TEMP c:\\tmp",
                    ";FOO", "ORIGIN x", "SCREENLENGTH 25", "FOOBAR on"}) +
                  node_.Read("QUASP.CFG"));
  node_.Write("QUASP.QSP", "stale");
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  const std::string out = EndCapture();
  EXPECT_NE(out.find("Unrecognised keyword: INBOUND"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\FIDO\\IN in line 3 of QUASP.CFG"), std::string::npos) << out;
  EXPECT_NE(out.find("Unrecognised keyword: FOOBAR in line 9 of QUASP.CFG"), std::string::npos)
      << out;
  EXPECT_NE(out.find("2 keyword error(s) detected. Aborted."), std::string::npos) << out;
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  // A run from cron has no screen: the reasons are in the log as well.
  EXPECT_TRUE(LogHas("Unrecognised keyword: FOOBAR in line 9 of QUASP.CFG"));
  EXPECT_TRUE(LogHas("2 keyword error(s) detected. Aborted."));
}

TEST_F(ConfigFileTest, ValuesOutOfRangeAbortNamingKeywordValueAndLine) {
  WriteConfig();
  node_.Write("QUASP.CFG", node_.Read("QUASP.CFG") + CrLf({"MAXMSGSIZE 1", "MAXAREAS abc"}));
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  const std::string out = EndCapture();
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  EXPECT_TRUE(LogHas("2 keyword error(s) detected. Aborted.")) << out;
  bool named = false;
  for (const std::string& line : node_.LogTexts()) {
    named = named || (line.find("Invalid value: MAXMSGSIZE 1 in line ") == 0 &&
                      line.find("of QUASP.CFG (not a whole number from 1024 to 1048576)") !=
                          std::string::npos);
  }
  EXPECT_TRUE(named) << out;
}

TEST_F(ConfigFileTest, AGoldedConfigThatIsNoTextFileIsRefused) {
  WriteConfig();
  node_.Write("binary.cfg", std::string("ADDRESS 2:280/5\r\n") + std::string(10, '\0'));
  node_.Write("QUASP.CFG", CrLf({"GOLDEDCONFIG " + node_.Path("binary.cfg")}));
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  const std::string out = EndCapture();
  EXPECT_NE(out.find("binary.cfg is not a text file."), std::string::npos) << out;
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  EXPECT_FALSE(node_.Exists("QUASP.$$$"));
}

// A device or a FIFO is refused before anything is read from it: /dev/zero
// would feed the compile for ever, a FIFO nobody writes keep it waiting.
TEST_F(ConfigFileTest, AGoldedConfigThatIsNoRegularFileIsRefused) {
  WriteConfig();
  ASSERT_EQ(mkfifo(node_.Path("golded.fifo").c_str(), 0666), 0);
  const struct {
    std::string name, reason;
  } cases[] = {
      {"/dev/zero", "A character device, not a regular file"},
      {node_.Path("golded.fifo"), "A FIFO, not a regular file"},
      {node_.dir(), "Is a directory"},
  };
  for (const auto& c : cases) {
    node_.Write("QUASP.CFG", CrLf({"GOLDEDCONFIG " + c.name}));
    try {
      LoadConfiguration();
      ADD_FAILURE() << c.name << " was read";
    } catch (const platform::RuntimeError& e) {
      EXPECT_EQ(e.number(), 75) << c.name;
      EXPECT_EQ(e.reason(), c.reason) << c.name;
      EXPECT_EQ(e.file(), c.name);
    }
    EXPECT_FALSE(node_.Exists("QUASP.QSP")) << c.name;
    EXPECT_FALSE(node_.Exists("QUASP.$$$")) << c.name;
  }
}

// With every line skipped there are no keyword errors, and the compile gets as far as the GoldED
// addresses with no file name set. That ends in a RuntimeError, not in the ProgramEnd used for
// reported configuration errors.
TEST_F(ConfigFileTest, CommentsOnlyEndInTheErrorHandlerAtTheGoldedFile) {
  node_.Write("QUASP.CFG", CrLf({"; nothing but comments", "", ";SYSTEM c:\\x"}));
  EXPECT_THROW(LoadConfiguration(), platform::RuntimeError);
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  EXPECT_FALSE(node_.Exists("QUASP.$$$"));
}

TEST_F(ConfigFileTest, MissingConfigEndsTheProgram) {
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  EXPECT_NE(EndCapture().find("QUASP.CFG not present in " + node_.dir()), std::string::npos);
  // A directory without QUASP.CFG is no node: not even a log is written there.
  EXPECT_FALSE(node_.Exists("QUASP.LOG"));
}

// EXTERNALTIMEOUT, in seconds, 0 for no limit. The header has no field for
// it: a value other than the default is kept in a record at the very end of
// QUASP.QSP, so a file compiled without the record loads the default.
TEST_F(ConfigFileTest, ExternalTimeoutKeptBehindTheAddresses) {
  const size_t plain = 852 + 76 + 2 * 48;  // no personal name, one address
  struct Case {
    std::string lines;
    int32_t published;
    std::string record;
  } cases[] = {
      {"", 600, ""},
      {"EXTERNALTIMEOUT 600\r\n", 600, ""},
      {"EXTERNALTIMEOUT 0\r\n", 0, std::string("XTO\0\0\0\0\0", 8)},
      {"EXTERNALTIMEOUT 86400\r\n", 86400, std::string("XTO\0\x80\x51\x01\x00", 8)},
  };
  for (const Case& c : cases) {
    WriteConfig(c.lines);
    LoadConfiguration();
    EXPECT_EQ(cfg_.external_timeout, c.published) << c.lines;
    const std::string qsp = node_.Read("QUASP.QSP");
    ASSERT_EQ(qsp.size(), plain + c.record.size()) << c.lines;
    EXPECT_EQ(qsp.substr(plain), c.record) << c.lines;
    // Loaded from the compiled file alone, it holds as well.
    MarkCompiledFile();
    LoadConfiguration();
    EXPECT_FALSE(Recompiled()) << c.lines;
    EXPECT_EQ(cfg_.external_timeout, c.published) << c.lines;
  }

  for (const std::string value : {"-1", "86401", "10m"}) {
    WriteConfig("EXTERNALTIMEOUT " + value + "\r\n");
    BeginCapture();
    EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1) << value;
    EndCapture();
    EXPECT_TRUE(LogHas("Invalid value: EXTERNALTIMEOUT " + value +
                       " in line 10 of QUASP.CFG (not a whole number from 0 to 86400)"))
        << value;
    EXPECT_FALSE(node_.Exists("QUASP.QSP")) << value;
  }
}

}  // namespace
}  // namespace quasp::config
