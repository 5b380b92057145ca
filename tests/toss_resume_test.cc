// A toss killed in the middle of a packet resumes at its last checkpoint:
// every message ends in its area or in DUPES, none twice in its own area.
// The kill comes from the fault injector, just before the toss writes what
// it stored since its last checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"
#include "toss/resume_point.h"

namespace quasp::test_support {
namespace {

using platform::DecodeFixed32;

// The standard node with its directories made beforehand in lower case, as
// a sysop on Linux makes them (a missing one would be created in upper case).
void MakeNode(ScratchNode& node, const std::string& extra_lines = "") {
  node.WriteStandardConfig(extra_lines);
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
}

constexpr int kMessages = 130;

std::string Body(int i) { return "Message number " + std::to_string(i); }

// 130 echomail messages for ECHO.ONE from 2:280/5; `offsets` gets each
// one's 0-based position (offsets[i] for message i, from 1).
std::string BigPacket(std::vector<size_t>* offsets) {
  fido::PacketWriter writer = UplinkPacket();
  for (int i = 1; i <= kMessages; ++i) {
    writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Subject " + std::to_string(i),
                   Body(i) + "\r");
  }
  offsets->assign(1, 0);
  for (size_t off : writer.MessageOffsets()) offsets->push_back(off);
  return writer.Bytes();
}

// How often each message's text occurs among the base's texts.
std::map<int, int> Occurrences(const ScratchNode& node, int base, const std::string& prefix) {
  std::map<int, int> seen;
  for (const RawRead& m : ReadBase(node, base)) {
    const std::string& text = m.raw_text;
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    seen[std::stoi(text.substr(prefix.size() + Body(0).size() - 1))] += 1;
  }
  return seen;
}

TEST(TossResume, KilledTossResumesAtLastCheckpoint) {
  struct Case {
    int checkpoints;  // passed (one every 50 messages) when the run is killed
    int resumes_at;   // the message the next run starts from
  } cases[] = {{2, 101}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoints);
    ScratchNode node;
    MakeNode(node);
    node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
    std::vector<size_t> offsets;
    std::string packet = BigPacket(&offsets);
    node.Write("temp/0000AAAA.PKT", packet);

    RunResult killed = node.Run({"toss"}, KillTossBeforeStoring(c.checkpoints));
    ASSERT_EQ(killed.status, 128 + 9);
    std::string resume = node.Read("RESUME.QSP");
    std::optional<toss::ResumePoint> a = toss::DecodePoint(resume.data());
    std::optional<toss::ResumePoint> b = toss::DecodePoint(resume.data() + 512);
    ASSERT_TRUE(a || b);
    const toss::ResumePoint& point = !b || (a && a->generation > b->generation) ? *a : *b;
    EXPECT_EQ(point.packet, "0000AAAA.PKT");
    EXPECT_EQ(point.stamp.size, packet.size());
    EXPECT_EQ(point.position, offsets[c.resumes_at]);

    RunResult r = node.Run({"toss"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> log = node.LogTexts();
    std::string resuming =
        "Resuming 0000AAAA.PKT, " + std::to_string(packet.size()) + " bytes, source 2:280/5.0";
    EXPECT_NE(std::find(log.begin(), log.end(), resuming), log.end());
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));

    // The messages read again after the checkpoint are claimed where the
    // killed run stored them, or stored now: once each, none in DUPES.
    std::map<int, int> own = Occurrences(node, 1, "");
    for (int i = 1; i <= kMessages; ++i) EXPECT_EQ(own[i], 1) << i;
    EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH002.BBS"));
  }
}

// A checkpoint names its packet by the whole name, size, time and file: a
// packet it does not name is tossed from its start, with one line saying so.
TEST(TossResume, PointOfAnotherPacketIsIgnored) {
  struct Case {
    const char* label;
    bool same_name;    // the point names the packet tossed now
    bool new_file;     // ... but a new file of that name came since
    int64_t position;  // where the point says to go on
  } cases[] = {
      {"a new packet of the same name", true, true, 100},
      {"position past the end", true, false, 1 << 20},
      {"another packet", false, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeNode(node);
    node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
    std::vector<size_t> offsets;
    node.Write("temp/0000AAAA.PKT", BigPacket(&offsets));
    toss::ResumePoint point;
    point.generation = 7;
    point.packet = c.same_name ? "0000AAAA.PKT" : "0000AAAB.PKT";
    point.stamp = platform::StampOf(node.Path("temp/0000AAAA.PKT"));
    if (c.new_file) point.stamp.mtime_nanoseconds ^= 1;
    point.position = static_cast<uint64_t>(c.position);
    node.Write("RESUME.QSP", toss::EncodePoint(point));

    RunResult r = node.Run({"toss"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> log = node.LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Ignoring the resume point of another packet"), 1);
    std::map<int, int> own = Occurrences(node, 1, "");
    for (int i = 1; i <= kMessages; ++i) EXPECT_EQ(own[i], 1) << i;
    EXPECT_FALSE(node.Exists("RESUME.QSP"));
  }
}

// Two packets whose long names share their first 12 characters: the one a
// killed run was in resumes, the other is tossed whole.
TEST(TossResume, LongNamesSharingAPrefixKeepTheirOwnPoints) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}));
  fido::PacketHeader header;
  header.orig_zone = 2;
  header.orig_net = 280;
  header.orig_node = 5;
  for (int p : {1, 2}) {
    fido::PacketWriter writer(header);
    for (int i = 1; i <= 80; ++i) {
      writer.AddEcho(p == 1 ? "ECHO.ONE" : "ECHO.TWO", "All", "Kees",
                     "Subject " + std::to_string(i), Body(i) + "\r");
    }
    node.Write("temp/LONGPACKETNAME" + std::to_string(p) + ".PKT", writer.Bytes());
    node.Touch("temp/LONGPACKETNAME" + std::to_string(p) + ".PKT", 1700000000 + p);
  }
  // Killed after the first packet's checkpoint at its 50th message.
  ASSERT_EQ(node.Run({"toss"}, KillTossBeforeStoring(1)).status, 128 + 9);
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (int base : {1, 2}) {
    std::map<int, int> own = Occurrences(node, base, "");
    for (int i = 1; i <= 80; ++i) EXPECT_EQ(own[i], 1) << base << " " << i;
  }
}

// A BBS message appended between the killed run and the next: it is left as
// it is (nothing is cut off or written over), and the packet's messages are
// still stored once each.
TEST(TossResume, BbsMessageAppendedBetweenTheRunsIsKept) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
  std::vector<size_t> offsets;
  node.Write("temp/0000AAAA.PKT", BigPacket(&offsets));
  ASSERT_EQ(node.Run({"toss"}, KillTossBeforeStoring(1)).status, 128 + 9);  // after 50

  std::string headers = node.Read("msgbase/AREA1/MSGH001.BBS");
  std::string texts = node.Read("msgbase/AREA1/MSGT001.BBS");
  headers.resize(headers.size() / 186 * 186);
  std::string header = headers.substr(0, 186);  // a sound record to start from
  const std::string bbs_text = std::string("Written on the BBS\r") + '\0';
  platform::EncodeFixed32(&header[4], static_cast<uint32_t>(texts.size()));
  platform::EncodeFixed32(&header[8], static_cast<uint32_t>(bbs_text.size()));
  header.replace(113, 6, std::string("\x05") + "Local");
  node.Write("msgbase/AREA1/MSGH001.BBS", headers + header);
  node.Write("msgbase/AREA1/MSGT001.BBS", texts + bbs_text);

  ASSERT_EQ(node.Run({"toss"}).status, 0);
  std::string after_headers = node.Read("msgbase/AREA1/MSGH001.BBS");
  std::string after_texts = node.Read("msgbase/AREA1/MSGT001.BBS");
  EXPECT_EQ(after_headers.substr(headers.size(), 186), header);
  EXPECT_EQ(after_texts.substr(texts.size(), bbs_text.size()), bbs_text);
  std::map<int, int> seen;
  for (size_t off = 0; off + 186 <= after_headers.size(); off += 186) {
    if (off == headers.size()) continue;  // the BBS message
    std::string text = after_texts.substr(DecodeFixed32(&after_headers[off + 4]),
                                          DecodeFixed32(&after_headers[off + 8]));
    seen[std::stoi(text.substr(Body(0).size() - 1))] += 1;
  }
  for (int i = 1; i <= kMessages; ++i) EXPECT_EQ(seen[i], 1) << i;
}

// A packet is deleted only once its messages are on disk: a run killed early
// in the next packet, before any checkpoint, has lost nothing of the first.
TEST(TossResume, FinishedPacketIsOnDiskBeforeItGoes) {
  ScratchNode node;
  MakeNode(node);
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
  fido::PacketHeader header;
  header.orig_node = 5;
  header.orig_net = 280;
  header.orig_zone = 2;
  for (const char* name : {"0000AAAA", "0000BBBB"}) {
    fido::PacketWriter writer(header);
    for (int i = 1; i <= 8; ++i) {
      writer.AddEcho("ECHO.ONE", "All", "Kees de Vries",
                     std::string(name) + " " + std::to_string(i), Body(i) + "\r");
    }
    node.Write(std::string("temp/") + name + ".PKT", writer.Bytes());
  }
  // Whichever packet comes first is finished; the kill comes in the other.
  RunResult killed = node.Run({"toss"}, KillTossBeforeStoring(1));
  ASSERT_EQ(killed.status, 128 + 9);
  bool a_done = !node.Exists("temp/0000AAAA.PKT");
  bool b_done = !node.Exists("temp/0000BBBB.PKT");
  ASSERT_NE(a_done, b_done);
  std::string headers = node.Read("msgbase/AREA1/MSGH001.BBS");
  ASSERT_GE(headers.size(), 8 * 186u);
  for (int i = 0; i < 8; ++i) {
    std::string subject = headers.substr(i * 186 + 114, headers[i * 186 + 113]);
    EXPECT_EQ(subject, std::string(a_done ? "0000AAAA " : "0000BBBB ") + std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace quasp::test_support
