// The mail of the packets of one pass is made durable together: a packet
// whose messages are all written waits as name.TSD until then. A toss killed
// with a packet set aside does not toss it again; after a restart of the
// system, when what was not synced may be gone, the packet is tossed again and
// no message is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr int kPerPacket = 20;

std::string Packet(const std::string& name) {
  fido::PacketWriter writer = UplinkPacket();
  for (int i = 1; i <= kPerPacket; ++i) {
    writer.AddEcho("ECHO.ONE", "All", "Kees", name + " " + std::to_string(i),
                   "Body of " + name + " " + std::to_string(i) + "\r");
  }
  return writer.Bytes();
}

void MakeNode(ScratchNode& node) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
  node.Write("temp/AAAAAAAA.PKT", Packet("A"));
  node.Write("temp/BBBBBBBB.PKT", Packet("B"));
  fs::last_write_time(
      node.Path("temp/AAAAAAAA.PKT"),
      fs::last_write_time(node.Path("temp/BBBBBBBB.PKT")) - std::chrono::seconds(5));
}

std::map<std::string, int> Subjects(const ScratchNode& node, int base) {
  std::map<std::string, int> seen;
  for (const RawRead& m : ReadBase(node, base)) seen[m.subject] += 1;
  return seen;
}

// Copies the bases and the dupe database, to put back what a restart of the
// system would have lost.
void Snapshot(const ScratchNode& node, const std::string& to) {
  fs::create_directories(node.Path(to));
  fs::copy(node.Path("msgbase"), node.Path(to + "/msgbase"), fs::copy_options::recursive);
  fs::copy(node.Path("system"), node.Path(to + "/system"), fs::copy_options::recursive);
}

void Restore(const ScratchNode& node, const std::string& from) {
  for (const char* dir : {"msgbase", "system"}) {
    fs::remove_all(node.Path(dir));
    fs::copy(node.Path(from + "/" + dir), node.Path(dir), fs::copy_options::recursive);
  }
}

TEST(GroupCommit, PacketSetAsideBeforeAKillIsNotTossedAgain) {
  ScratchNode node;
  MakeNode(node);
  // Killed in the second packet: the first is set aside, its mail written
  // but not yet synced.
  RunResult killed = node.Run({"toss"}, KillTossBeforeStoring(1));
  ASSERT_EQ(killed.status, 128 + 9) << killed.output;
  EXPECT_TRUE(node.Exists("temp/AAAAAAAA.TSD"));
  EXPECT_FALSE(node.Exists("temp/AAAAAAAA.PKT"));
  EXPECT_TRUE(node.Exists("COMMIT.QSP"));

  RunResult rerun = node.Run({"toss"});
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  std::map<std::string, int> seen = Subjects(node, 1);
  for (const char* p : {"A", "B"}) {
    for (int i = 1; i <= kPerPacket; ++i) {
      EXPECT_EQ(seen[std::string(p) + " " + std::to_string(i)], 1) << p << " " << i;
    }
  }
  EXPECT_EQ(seen.size(), 2u * kPerPacket);
  for (const char* gone : {"temp/AAAAAAAA.TSD", "temp/BBBBBBBB.PKT", "COMMIT.QSP", "RESUME.QSP"}) {
    EXPECT_FALSE(node.Exists(gone)) << gone;
  }
  std::vector<std::string> log = node.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "1 packet(s) tossed by an interrupted run, now on disk and deleted."),
            log.end());
  EXPECT_EQ(node.Read("system/MSGIDFST.QSP").size(), 2u * 2 * kPerPacket);
}

// After a restart the set-aside packet and the packet in progress are tossed
// again from their start, with the dupe keys of before the group: whatever of
// their mail reached the disk, none is lost and none lands in DUPES. Mail that
// did reach the disk is then stored a second time.
TEST(GroupCommit, AfterARestartThePacketsOfTheGroupAreTossedAgain) {
  enum class Lost { kNothing, kAll, kTexts };  // of the writes not synced
  struct Case {
    const char* label;
    Lost lost;
    int copies_of_a;          // of each message of the set-aside packet
    const char* killed_boot;  // QUASP_BOOT_ID of the killed run; nullptr: the system's
    const char* rerun_boot;
  } cases[] = {
      {"nothing of the group on disk", Lost::kAll, 1, nullptr, "a-later-boot"},
      {"all of the group on disk", Lost::kNothing, 2, nullptr, "a-later-boot"},
      // The headers reached the disk and their texts did not: the headers go.
      {"the headers on disk, not their texts", Lost::kTexts, 1, nullptr, "a-later-boot"},
      // Where the system does not tell its boot, a restart cannot be told
      // from a kill: the group counts as not on disk.
      {"boot unknown, nothing on disk", Lost::kAll, 1, "", ""},
      {"boot unknown, all on disk", Lost::kNothing, 2, "", ""},
  };
  for (const Case& c : cases) {
    ScratchNode node;
    MakeNode(node);
    ASSERT_EQ(node.Run({}).status, 0);  // the bases' directories and empty dupe files
    Snapshot(node, "before");
    std::map<std::string, std::string> kill_env = KillTossBeforeStoring(1);  // in the second
    if (c.killed_boot != nullptr) kill_env["QUASP_BOOT_ID"] = c.killed_boot;
    RunResult killed = node.Run({"toss"}, kill_env);
    ASSERT_EQ(killed.status, 128 + 9) << killed.output;
    ASSERT_TRUE(node.Exists("temp/AAAAAAAA.TSD")) << c.label;
    if (c.lost == Lost::kAll) Restore(node, "before");
    if (c.lost == Lost::kTexts) {
      fs::resize_file(node.Path("msgbase/AREA1/MSGT001.BBS"), 0);  // the base is new
    }

    RunResult rerun = node.Run({"toss"}, {{"QUASP_BOOT_ID", c.rerun_boot}});
    ASSERT_EQ(rerun.status, 0) << c.label << rerun.output;
    std::map<std::string, int> seen = Subjects(node, 1);
    for (int i = 1; i <= kPerPacket; ++i) {
      EXPECT_EQ(seen["A " + std::to_string(i)], c.copies_of_a) << c.label << " A " << i;
      EXPECT_EQ(seen["B " + std::to_string(i)], 1) << c.label << " B " << i;
    }
    EXPECT_EQ(seen.size(), 2u * kPerPacket) << c.label;
    for (const RawRead& m : ReadBase(node, 1)) {
      EXPECT_TRUE(m.whole) << c.label << ": " << m.subject << " points past the text";
    }
    EXPECT_EQ(node.Read("system/AREA.CFG").find("DUPES"), std::string::npos)
        << c.label << ": mail in DUPES";
    for (const char* gone : {"temp/AAAAAAAA.TSD", "temp/AAAAAAAA.PKT", "COMMIT.QSP"}) {
      EXPECT_FALSE(node.Exists(gone)) << c.label << " " << gone;
    }
    std::vector<std::string> log = node.LogTexts();
    if (c.lost == Lost::kTexts) {
      EXPECT_NE(std::find(log.begin(), log.end(),
                          "ECHO.ONE: 20 msg(s) whose text the restart lost dropped, to be tossed "
                          "again"),
                log.end());
    }
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The system restarted during an interrupted toss: 1 packet(s) tossed "
                        "again."),
              log.end())
        << c.label;
  }
}

// A power cut after the group's mail and COMMIT.QSP's word that it is on
// disk, before the packets' deletion reached the disk: the next run, on
// another boot, deletes them and keeps the group's dupe keys, so neither is
// its mail stored twice nor a later copy taken for new.
TEST(GroupCommit, AGroupRecordedAsOnDiskIsNeverTossedAgain) {
  ScratchNode node;
  MakeNode(node);
  const std::string a = node.Read("temp/AAAAAAAA.PKT");
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  node.Write("temp/AAAAAAAA.TSD", a);
  // The record of a group whose sync began, naming base 1 and the dupe keys
  // as the group left them: all of it on disk.
  std::string record = "QGC2";
  platform::PutFixed32(&record, 0);  // the dupe keys as the group opened
  platform::PutFixed16(&record, 9);
  record += "old-boot!";
  platform::PutFixed16(&record, 1);
  platform::PutFixed16(&record, 1);
  platform::PutFixed32(&record,
                       static_cast<uint32_t>(node.Read("msgbase/AREA1/MSGH001.BBS").size() / 186));
  platform::PutFixed32(&record,
                       static_cast<uint32_t>(node.Read("msgbase/AREA1/MSGT001.BBS").size()));
  platform::PutFixed32(&record, 2 * kPerPacket);
  platform::PutFixed32(&record, platform::Fnv1a32(record));
  node.Write("COMMIT.QSP", record);

  RunResult rerun = node.Run({"toss"}, {{"QUASP_BOOT_ID", "a-later-boot"}});
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_TRUE(Logged(node, "1 packet(s) whose mail an interrupted run put on disk deleted."));
  EXPECT_FALSE(node.Exists("temp/AAAAAAAA.TSD"));
  EXPECT_FALSE(node.Exists("COMMIT.QSP"));
  EXPECT_EQ(node.Read("system/MSGIDFST.QSP").size(), 2u * 2 * kPerPacket) << "the keys stay";
  for (const auto& [subject, copies] : Subjects(node, 1)) EXPECT_EQ(copies, 1) << subject;

  node.Write("temp/CCCCCCCC.PKT", a);  // the same mail arriving again
  ASSERT_EQ(node.Run({"toss"}).status, 0);
  EXPECT_EQ(Subjects(node, 1).size(), 2u * kPerPacket);
  EXPECT_NE(node.Read("system/AREA.CFG").find("DUPES"), std::string::npos) << "found as dupes";

  // A record whose base did not reach the disk as it names (here: more
  // records than the base holds): the group is tossed again after the
  // restart, as for a sync that never began.
  node.Write("temp/DDDDDDDD.TSD", a);
  std::string short_of_it = record.substr(0, record.size() - 4);
  platform::EncodeFixed32(&short_of_it[4 + 4 + 2 + 9 + 2 + 2], 1000);
  platform::PutFixed32(&short_of_it, platform::Fnv1a32(short_of_it));
  node.Write("COMMIT.QSP", short_of_it);
  RunResult again = node.Run({"toss"}, {{"QUASP_BOOT_ID", "a-third-boot"}});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(
      Logged(node, "The system restarted during an interrupted toss: 1 packet(s) tossed again."));
  EXPECT_FALSE(node.Exists("temp/DDDDDDDD.TSD"));
}

}  // namespace
}  // namespace quasp::test_support
