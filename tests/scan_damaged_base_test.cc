// A base a damaged disk left: a pending record whose text pointer FIX calls
// fatal must never go out (its text would come from inside other messages),
// nor be marked as sent; the sound ones around it go out as always, and an
// empty text is an empty text.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

constexpr const char* kHeaders = "msgbase/AREA1/MSGH001.BBS";

// Sets the text pointer of message k (from 1) of base 1.
void SetTextPointer(ScratchNode& node, int k, int32_t start, int32_t length) {
  std::string h = node.Read(kHeaders);
  platform::EncodeFixed32(&h[(k - 1) * 186 + 4], static_cast<uint32_t>(start));
  platform::EncodeFixed32(&h[(k - 1) * 186 + 8], static_cast<uint32_t>(length));
  node.Write(kHeaders, h);
}

TEST(ScanDamagedBase, FatallyDamagedRecordsStayPendingAndEmptyTextsGoOut) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  std::vector<BaseMessage> messages(5);
  for (int i = 0; i < 5; ++i) messages[i].text = "Text of message " + std::to_string(i + 1) + "\r";
  WriteBase(node, 1, messages);
  SetTextPointer(node, 2, -123456, 20);
  SetTextPointer(node, 3, 0, 1 << 30);
  // An empty text, as a reader stores one at the end of the text file.
  SetTextPointer(node, 5, static_cast<int32_t>(node.Read("msgbase/AREA1/MSGT001.BBS").size()), 0);

  MarkForExport(node, {1});
  RunResult run = node.Run({"scan"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Logged(node,
                     "? Msg 2 in FIDO.TEST, base #1, text pointer negative or > 16Mb. "
                     "[FATAL] Not exported; run FIX."));
  EXPECT_TRUE(Logged(node,
                     "? Msg 3 in FIDO.TEST, base #1, text pointer negative or > 16Mb. "
                     "[FATAL] Not exported; run FIX."));

  const std::vector<std::string> bundles = ListDir(node, "outbound");
  ASSERT_EQ(bundles.size(), 1u);
  const std::vector<Member> packets = UnzipMembers(node, "outbound/" + bundles[0]);
  ASSERT_EQ(packets.size(), 1u);
  const PacketRead read = ReadPacketBytes(packets[0].bytes);
  ASSERT_TRUE(read.well_formed) << read.error;
  ASSERT_EQ(read.messages.size(), 3u);
  EXPECT_NE(read.messages[0].text.find("Text of message 1\r"), std::string::npos);
  EXPECT_NE(read.messages[1].text.find("Text of message 4\r"), std::string::npos);
  const std::string& empty = read.messages[2].text;
  EXPECT_EQ(empty.find("Text of"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\rSEEN-BY: 280/5 5555\r\x01PATH: 280/5555\r"), std::string::npos) << empty;

  for (const auto& [k, attr] :
       std::vector<std::pair<int, int>>{{1, 0x40}, {2, 0x60}, {3, 0x60}, {4, 0x40}, {5, 0x40}}) {
    EXPECT_EQ(StoredMsgAttr(node, 1, k), attr) << "message " << k;
  }
  EXPECT_EQ(node.Read("msgbase/MSGEXPRT.BBS").at(0), 1) << "looked at again after FIX";
}

}  // namespace
}  // namespace quasp::test_support
