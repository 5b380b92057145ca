// SCAN of a node with Binkley-style outbound under the crash sweep: killed
// before any file-changing call, or cut off by a full disk from any call on,
// then run again. Afterwards every netmail (exported by the scan, written by
// GoldED+, one already waiting in the route's packet) is in its packet once,
// the bundle is in the flow file once beside the line the mailer left, every
// echomail message is in the bundle once, and no busy flag, temporary packet
// or note is left. A power cut after any sync loses and repeats nothing
// either.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

// Runs the scan on a prepared node, undisturbed or under a fault, and judges what it leaves on
// disk. SetUpBsoScan fills a scratch node, the sweep helpers drive the runs, and CheckBsoScan
// reads packets, flow file, bundle and directories back and returns the first mismatch as text, or
// an empty string when all is right. Setup and check take the message texts from the same
// functions, so that each text found can be traced to the message that was put in.
constexpr int kEchoes = 3;
const char* const kFileLine = "^/srv/files/list.txt";

// Numbers start at 1. The closing \r ends the number, so that looking for echo 1 would not also
// hit an echo 10.
std::string EchoBody(int n) { return "Swept echo " + std::to_string(n) + "\r"; }

// The netmail bodies and the packet each must end up in.
struct SweptNetmail {
  // The check looks for body as a substring, so no body may be contained in another bound for the
  // same packet: it would be counted twice.
  std::string body, packet;
};
// SetUpBsoScan picks entries by index, so the order is fixed: 0 waits in the packet, 1 comes from
// the message base, 2 and 3 from .msg files. Packet names are net and node in hex: 280 is 0118, so
// 2:280/5 gives 01180005 and 2:280/9 gives 01180009.
const std::vector<SweptNetmail>& Netmails() {
  static const std::vector<SweptNetmail> all = {
      {"Swept netmail waiting already\r", "outbound/01180005.out"},
      {"Swept netmail exported by the scan\r", "outbound/01180005.out"},
      {"Swept netmail written by GoldED\r", "outbound/01180005.out"},
      {"Swept netmail sent crash\r", "outbound/01180009.cut"},
  };
  return all;
}

std::string MsgFile(int16_t dest_node, uint16_t attribute, const std::string& body) {
  fido::StoredMessageHeader h;
  h.from_name = "Test Sysop";
  h.to_name = "Other Sysop";
  h.subject = "Swept";
  h.date = "21 Dec 26  13:00:00";
  h.dest_net = 280;
  h.dest_node = dest_node;
  h.orig_net = 280;
  h.orig_node = 5555;
  h.attribute = attribute;
  char header[fido::kStoredHeaderSize];
  fido::EncodeStoredHeader(h, header);
  // The header holds binary zeros, so its length is passed explicitly. The INTL line carries the
  // zones, which are not set in the header, and the text ends with a NUL.
  return std::string(header, sizeof header) + "\x01INTL 2:280/" + std::to_string(dest_node) +
         " 2:280/5555\r" + body + '\0';
}

void SetUpBsoScan(ScratchNode& node) {
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\nOUTBOUNDSTYLE BSO\r\n");
  // The BASE numbers must match those given to WriteBase and MarkForExport below.
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
                   "AREA NETMAIL_OUT", "BASE 2", "LOCALAKA 2:280/5555"}));
  std::vector<BaseMessage> echoes(kEchoes), net(1);
  for (int i = 0; i < kEchoes; ++i) echoes[static_cast<size_t>(i)].text = EchoBody(i + 1);
  net[0].msg_attr = 0x42;  // netmail pending export, local
  net[0].to = "Far Sysop";
  net[0].text = Netmails()[1].body;
  net[0].dest_zone = 2;
  net[0].dest_net = 280;
  // Nodes 7 here and 8 in 2.msg are not the uplink, yet both netmails are expected in the packet
  // for node 5, beside the one already there.
  net[0].dest_node = 7;
  net[0].orig_net = 280;
  net[0].orig_node = 5555;
  WriteBase(node, 1, echoes);
  WriteBase(node, 2, net);
  MarkForExport(node, {1, 2});
  node.Write("netmail/2.msg", MsgFile(8, fido::kMsgLocal | fido::kMsgPrivate, Netmails()[2].body));
  // Crash mail gets a packet of its own for node 9. Kill/Sent makes this file disappear after
  // packing, while 2.msg lacks that flag and must stay.
  node.Write("netmail/3.msg", MsgFile(9, fido::kMsgLocal | fido::kMsgCrash | fido::kMsgKillSent,
                                      Netmails()[3].body));

  fido::PacketHeader header;
  header.orig_zone = header.orig_zone_q = header.dest_zone = header.dest_zone_q = 2;
  header.orig_net = header.dest_net = 280;
  header.orig_node = 5555;
  header.dest_node = 5;
  fido::PackedMessage waiting;
  waiting.to = "Sysop";
  waiting.from = "Test Sysop";
  waiting.subject = "Earlier";
  waiting.text = Netmails()[0].body;
  // The scan finds this packet in place and has to add to it: replacing it would lose entry 0,
  // which the check would report as held 0 times.
  node.Write("outbound/01180005.out", fido::PacketWriter(header).Add(waiting).Bytes());
  node.Write("outbound/01180005.flo", std::string(kFileLine) + "\r\n");
}

// The order matters: the exit status comes first, and the bundle's name is taken from the flow
// file only after its two lines are verified.
std::string CheckBsoScan(const ScratchNode& node, const RunResult& run) {
  if (run.status != 0) return "ended with status " + std::to_string(run.status);
  for (const SweptNetmail& m : Netmails()) {
    const PacketRead read = ReadPacketBytes(node.Read(m.packet));
    if (!read.well_formed) return m.packet + ": " + read.error;
    int copies = 0;
    for (const PacketRead::Message& p : read.messages)
      copies += p.text.find(m.body) != std::string::npos;
    if (copies != 1) return m.packet + " holds " + m.body + " " + std::to_string(copies) + " times";
  }
  // The loop above found three known bodies once each, so a total of three leaves no room for a
  // message with some other text.
  if (ReadPacketBytes(node.Read("outbound/01180005.out")).messages.size() != 3) {
    return "01180005.out holds more than its three netmails";
  }
  // The GoldED+ message stays, marked Sent; the killed ones are gone.
  if (ListDir(node, "netmail") != std::vector<std::string>{"2.msg"}) {
    return "netmail holds " + ::testing::PrintToString(ListDir(node, "netmail"));
  }
  const std::string kept = node.Read("netmail/2.msg");
  if ((platform::DecodeFixed16(kept.data() + fido::stored_header::kAttribute) & fido::kMsgSent) ==
      0) {
    return "2.msg not marked Sent";
  }

  const std::vector<std::string> flow = SplitLines(node.Read("outbound/01180005.flo"));
  // The earlier line must still come first and unchanged. The second must start with # and an
  // absolute path; in a Binkley flow file # has the mailer truncate the file once sent.
  if (flow.size() != 2 || flow[0] != kFileLine || flow[1].rfind("#/", 0) != 0) {
    return "flow file " + ::testing::PrintToString(flow);
  }
  const std::string bundle = flow[1].substr(flow[1].rfind('/') + 1);
  // Indexed by echo number, so slot 0 stays unused.
  std::vector<int> seen(kEchoes + 1, 0);
  // Counts add up over all packets in the bundle, so an echo repeated in a second packet shows as
  // 2, and a lost one as 0.
  for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
    const PacketRead read = ReadPacketBytes(packet.bytes);
    if (!read.well_formed) return packet.name + " in " + bundle + ": " + read.error;
    for (const PacketRead::Message& m : read.messages) {
      for (int n = 1; n <= kEchoes; ++n) seen[n] += m.text.find(EchoBody(n)) != std::string::npos;
    }
  }
  for (int n = 1; n <= kEchoes; ++n) {
    if (seen[n] != 1)
      return "echo " + std::to_string(n) + " bundled " + std::to_string(seen[n]) + " times";
  }

  for (const std::string& name : ListDir(node, "outbound")) {
    if (name.find(".bsy") != std::string::npos || name.find(".qtmp") != std::string::npos) {
      return "outbound/" + name + " left behind";
    }
  }
  for (const std::string& name : ListDir(node, ".")) {
    if (name == "NETPACK.QSP" || name == "PACKING.QSP" || name.find(".PKT") != std::string::npos) {
      return name + " left behind";
    }
  }
  return "";
}

SweepScenario BsoScanScenario() {
  return {"bso scan", SetUpBsoScan, {"scan"}, {}, CheckBsoScan, "2026-12-21 14:06:30"};
}

// With no fault injected, a failure here points to the setup, the check or the scan itself rather
// than to recovery.
TEST(BsoCrashSweep, CleanScanPassesTheCheck) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  SetUpBsoScan(node);
  const RunResult run = node.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(CheckBsoScan(node, run), "");
}

void SweepOrFail(Fault fault) {
  const SweepScenario scenario = BsoScanScenario();
  const long calls = CountCalls(scenario);
  // A sweep over no calls would report nothing broken and pass, hence the lower bound. ASSERT
  // leaves this function at once, before the stride is worked out from the count.
  ASSERT_GT(calls, 20) << "the shim saw no calls";
  const SweepResult r = Sweep(scenario, fault, SweepStride(calls, 200));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << "bso scan: " << r.broken << " of " << r.points << " points broken, "
                         << r.calls << " calls" << failures;
  std::cout << "[ sweep    ] bso scan" << (fault == Fault::kKill ? " kill" : " disk full") << ": "
            << r.points << " points over " << r.calls << " calls, " << r.broken << " broken\n";
}

TEST(BsoCrashSweep, ScanKilledAnywhere) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  SweepOrFail(Fault::kKill);
}

TEST(BsoCrashSweep, ScanOnAFullDisk) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  SweepOrFail(Fault::kDiskFull);
}

// A power cut after any sync of the scan: what the disk did not hold yet is
// undone before the run after it.
TEST(BsoCrashSweep, ScanCutAnywhere) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  const PowerCutScenario scenario{"bso scan", SetUpBsoScan, {"scan"}, {}, "2026-12-21 14:06:30",
                                  "",         CheckBsoScan, nullptr};
  const SweepResult r = PowerCutSweep(scenario, 6);
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  // Guards against passing with no syncs seen. Being an EXPECT, it still lets the broken points
  // below be reported.
  EXPECT_GT(r.calls, 3) << "the shim saw no syncs";
  EXPECT_EQ(r.broken, 0) << "bso scan power cut: " << r.broken << " of " << r.points
                         << " points broken, " << r.calls << " syncs" << failures;
  std::cout << "[ sweep    ] bso scan power cut: " << r.points << " points over " << r.calls
            << " syncs, " << r.broken << " broken\n";
}

}  // namespace
}  // namespace quasp::test_support
