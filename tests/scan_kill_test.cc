// A scan killed while it writes a packet, then run again: every waiting
// message leaves exactly once, the ones in flight at the kill included; no
// packet that leaves is torn. The run is killed by the fault injector at
// each call that changes a packet in turn, once just before it and once, for
// a write, with half its bytes written. The sweep over every file-changing
// call of a scan is in scan_crash_sweep_test.cc.
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

constexpr int kMessages = 6;

std::string Body(int n) { return "Message number " + std::to_string(n) + " of the scan\r"; }

// A scan of the waiting messages killed at the packet's call `call` (`torn`:
// a write there half done), then run again; false when the scan made fewer
// calls on packets and was not killed.
bool KillAndRerun(int call, bool torn) {
  SCOPED_TRACE("killed at packet call " + std::to_string(call) + (torn ? ", torn" : ""));
  ScratchNode node;
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  std::vector<BaseMessage> messages(kMessages);
  for (int i = 0; i < kMessages; ++i) messages[i].text = Body(i + 1);
  WriteBase(node, 1, messages);
  MarkForExport(node, {1});

  RunResult killed = node.Run({"scan"}, StopAtFileCall("*.PKT", call, torn));
  if (killed.status == 0) return false;
  EXPECT_EQ(killed.status, 128 + 9) << killed.output;
  // The rerun marks the export list again, as the BBS would not have
  // cleared it; a later time of day keeps the packet names apart.
  MarkForExport(node, {1});
  RunResult rerun = node.Run({"scan"}, {}, "2026-12-21 14:06:30");
  EXPECT_EQ(rerun.status, 0) << rerun.output;

  std::map<std::string, int> seen;
  for (const std::string& bundle : ListDir(node, "outbound")) {
    for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
      PacketRead read = ReadPacketBytes(packet.bytes);
      EXPECT_TRUE(read.well_formed) << packet.name << ": " << read.error;
      for (const PacketRead::Message& m : read.messages) {
        for (int n = 1; n <= kMessages; ++n) {
          if (m.text.find(Body(n)) != std::string::npos) ++seen[Body(n)];
        }
      }
    }
  }
  for (int n = 1; n <= kMessages; ++n) {
    EXPECT_EQ(seen[Body(n)], 1) << "message " << n;
    EXPECT_EQ(StoredMsgAttr(node, 1, n), 0x40) << "message " << n << " not marked as sent";
  }
  return true;
}

TEST(ScanKill, RerunExportsEveryMessageExactlyOnce) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  int call = 1;
  while (KillAndRerun(call, false) && KillAndRerun(call, true) && !HasFailure()) ++call;
  // The packet's calls: made, its header, the batch of messages written and
  // synced, closed off (opened, the end marker, synced), deleted once bundled.
  EXPECT_GE(call, 8);
}

}  // namespace
}  // namespace quasp::test_support
