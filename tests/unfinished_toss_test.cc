// FIX and PACK after a toss killed in the middle of a packet: alone they
// leave every base as it is, since the next toss claims the records the
// killed run stored after its checkpoint and a rewrite would renumber them
// (those messages would be stored twice). Named with TOSS, they run once the
// toss is finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 130;
constexpr int kKept = 50;  // ECHO.ONE's MSGSTOKEEP
const char* const kMsgFast = "index the BBS built";

std::string Body(int i) { return "Message number " + std::to_string(i) + "\r"; }

// ECHO.ONE (base 1, keeps 50) with a packet of 130 messages for it in TEMP,
// tossed by a run killed after its checkpoint at message 100, before it
// wrote the messages after it.
void KilledToss(ScratchNode& node) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "MSGSTOKEEP 50"}));
  node.Write("msgbase/MSGFAST.BBS", kMsgFast);
  fido::PacketWriter writer = UplinkPacket();
  for (int i = 1; i <= kMessages; ++i) {
    writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Subject " + std::to_string(i), Body(i));
  }
  node.Write("temp/0000AAAA.PKT", writer.Bytes());
  ASSERT_EQ(node.Run({"toss"}, KillTossBeforeStoring(2)).status, 128 + 9);
  ASSERT_TRUE(node.Exists("RESUME.QSP"));
}

// Every file below msgbase/, by its path there.
std::map<std::string, std::string> MsgbaseFiles(const ScratchNode& node) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(node.Path("msgbase"))) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), node.dir()).string();
    files[relative] = node.Read(relative);
  }
  return files;
}

// How often each message number occurs in base 1.
std::map<int, int> Occurrences(const ScratchNode& node) {
  std::map<int, int> seen;
  for (const RawRead& m : ReadBase(node, 1)) {
    seen[std::stoi(m.raw_text.substr(Body(0).size() - 2))] += 1;
  }
  return seen;
}

// Each of messages first..130 once in ECHO.ONE, no other; nothing in DUPES.
void ExpectOnceEach(const ScratchNode& node, int first) {
  std::map<int, int> seen = Occurrences(node);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMessages - first + 1));
  for (int i = first; i <= kMessages; ++i) EXPECT_EQ(seen[i], 1) << i;
  EXPECT_EQ(node.Read("system/AREA.CFG").find("DUPES"), std::string::npos);
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH002.BBS"));
}

TEST(UnfinishedToss, FixAndPackAloneLeaveTheBasesForTheToss) {
  for (const char* command : {"PACK", "FIX"}) {
    SCOPED_TRACE(command);
    ScratchNode node;
    KilledToss(node);
    const std::map<std::string, std::string> before = MsgbaseFiles(node);

    RunResult r = node.Run({command, "stats"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(MsgbaseFiles(node), before);
    EXPECT_TRUE(Logged(node, std::string("? A toss is unfinished: ") + command +
                                 " left the bases alone; TOSS finishes it"));
    EXPECT_TRUE(node.Exists("STAT.TXT"));  // the run went on with its other commands

    r = node.Run({"toss"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
    ExpectOnceEach(node, 1);
  }
}

TEST(UnfinishedToss, NamedWithTossTheyRunAfterIt) {
  struct Case {
    std::vector<std::string> words;
    const char* function;  // the rewrite's first log line
    int first_kept;        // the oldest message left in ECHO.ONE
  } cases[] = {
      {{"toss", "pack"}, "Pack function.", kMessages - kKept + 1},
      {{"fix", "toss"}, "Fix function.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ScratchNode node;
    KilledToss(node);
    RunResult r = node.Run(c.words);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> log = node.LogTexts();
    auto toss = std::find(log.begin(), log.end(), "Toss function.");
    auto rewrite = std::find(log.begin(), log.end(), c.function);
    ASSERT_NE(rewrite, log.end());
    EXPECT_LT(toss, rewrite);
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
    EXPECT_FALSE(node.Exists("COMMIT.QSP"));
    ExpectOnceEach(node, c.first_kept);
  }
}

}  // namespace
}  // namespace quasp::test_support
