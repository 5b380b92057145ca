// Mail to an independent tosser: our node (2:280/5555) scans mail written
// on the BBS into a zip bundle for its uplink, a crashmail node (2:280/5)
// that unpacks the bundle with unzip and tosses it into a *.MSG area of its
// own. Every message must arrive there as written. The same packets, tossed
// by our own TOSS into a second node, must arrive byte for byte.
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// One message as read back from a *.MSG file, every field cut at its NUL. Bytes are kept as
// stored, so CP437 names compare directly with what was written.
struct StoredMsg {
  std::string from, to, subject, date, text;
};

// Takes a fixed-width field up to its first NUL. A field filled to its last byte has no NUL, and
// find then gives npos, so the whole width is returned. `at` must not lie past the end of `bytes`,
// or substr throws.
std::string NulField(const std::string& bytes, size_t at, size_t width) {
  std::string field = bytes.substr(at, width);
  return field.substr(0, field.find('\0'));
}

// Splits a *.MSG file at fixed offsets: the four strings take bytes 0 to 163, and the text starts
// after the 190-byte header. The binary header fields from 164 to 189 are skipped.
StoredMsg ReadMsg(const std::string& bytes) {
  StoredMsg m;
  // A file too short for its header gives an empty message, so the comparisons in the test fail
  // instead of substr throwing.
  if (bytes.size() < 190) return m;
  m.from = NulField(bytes, 0, 36);
  m.to = NulField(bytes, 36, 36);
  m.subject = NulField(bytes, 72, 72);
  m.date = NulField(bytes, 144, 20);
  m.text = bytes.substr(190);
  m.text = m.text.substr(0, m.text.find('\0'));
  return m;
}

void MakeDirs(ScratchNode& node, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) node.MakeDir(d);
}

TEST(CrashmailScanInterop, ExportedMailTossedByCrashmailAndByOurOwnTosser) {
  QUASP_REQUIRE_TOOL("crashmail");
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeDirs(node, {"system", "temp", "inbound", "outbound", "netmail", "msgbase"});
  node.WriteStandardConfig("PACK zip -j -q %S\r\nORIGIN Quasp test node\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  std::string long_text;
  for (int i = 1; i <= 40; ++i) {
    long_text += "Line " + std::to_string(i) + " of a text of more than a kilobyte.\r";
  }
  std::vector<BaseMessage> written(3);
  written[0].text =
      "\x01MSGID: 2:280/5555 11111111\rHello crashmail.\r\r--- GoldED+/LNX\r"
      " * Origin:  (2:280/5555.0)\r";
  written[1].from = "J\x94rg M\x81ller";
  written[1].to = "Crash Sysop";
  written[1].subject =
      "Stra\xe1"
      "e und Pl\x84tze";
  written[1].text =
      "Gr\x81\xe1"
      "e aus K\x94ln.\r";
  written[2].subject = std::string(72, 'S');
  written[2].text = long_text + "--- BBS\r * Origin: A long one (2:280/5555.0)\r";
  for (BaseMessage& m : written) m.post_date = DosPacked(2026, 12, 20, 18, 30, 44);
  WriteBase(node, 1, written);
  MarkForExport(node, {1});
  RunResult run = node.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> bundles = ListDir(node, "outbound");
  ASSERT_EQ(bundles.size(), 1u) << run.output;
  std::vector<Member> packets = UnzipMembers(node, "outbound/" + bundles[0]);
  ASSERT_EQ(packets.size(), 1u);
  PacketRead sent = ReadPacketBytes(packets[0].bytes);
  ASSERT_TRUE(sent.well_formed) << sent.error;
  ASSERT_EQ(sent.messages.size(), written.size());

  // The uplink: crashmail with a zip packer, SEEN-BY lines imported.
  const std::string cm = node.Path("crash");
  node.MakeDir("crash/msg/fido");
  WriteCrashmailUplink(
      node, "AREA \"FIDO.TEST\" 2:280/5.0 MSG \"" + cm + "/msg/fido\"\nEXPORT 2:280/5555.0\n");
  fs::copy_file(node.Path("outbound/" + bundles[0]), cm + "/inbound/" + bundles[0]);
  ShellOutput("crashmail SETTINGS '" + cm + "/crashmail.prefs' TOSS NOSECURITY >/dev/null", cm);
  EXPECT_TRUE(ListDir(node, "crash/msg/bad").empty()) << node.Read("crash/crashmail.log");

  // crashmail numbers its files from 2 (1.msg is its high-water mark).
  std::vector<StoredMsg> tossed;
  for (size_t i = 0; i < written.size(); ++i) {
    tossed.push_back(ReadMsg(node.Read("crash/msg/fido/" + std::to_string(i + 2) + ".msg")));
  }
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    const StoredMsg& m = tossed[i];
    EXPECT_EQ(m.from, written[i].from);
    EXPECT_EQ(m.to, written[i].to);
    EXPECT_EQ(m.subject, written[i].subject.substr(0, 71)) << "72 bytes with the NUL";
    EXPECT_EQ(m.date, "20 Dec 26  18:30:44");
    // What crashmail stores is the packet's text after the AREA line, its
    // own node added to PATH.
    const std::string area_line = "AREA:FIDO.TEST\r";
    ASSERT_EQ(sent.messages[i].text.substr(0, area_line.size()), area_line);
    const std::string sent_text = sent.messages[i].text.substr(area_line.size());
    EXPECT_EQ(m.text, sent_text.substr(0, sent_text.size() - 1) + " 5\r");
    EXPECT_EQ(m.text.find("\x01MSGID: 2:280/5555.0@fidonet "), 0u);
    EXPECT_NE(m.text.find("\rSEEN-BY: 280/5 5555\r\x01PATH: 280/5555 5\r"), std::string::npos);
  }
  EXPECT_NE(tossed[0].text.find("\rHello crashmail.\r\r--- GoldED+/LNX\r"
                                " * Origin: Quasp test node (2:280/5555.0)\r"),
            std::string::npos);
  EXPECT_EQ(tossed[0].text.find("11111111"), std::string::npos) << "the BBS's MSGID is replaced";
  EXPECT_NE(tossed[2].text.find(long_text + "--- BBS\r * Origin: A long one (2:280/5555.0)\r"),
            std::string::npos);

  // Our own tosser on the uplink's side takes the same packet byte for byte.
  ScratchNode uplink;
  MakeDirs(uplink, {"system", "temp", "inbound", "outbound", "netmail", "msgbase"});
  uplink.WriteStandardConfig("", "2:280/5@fidonet");
  uplink.Write("system/AREA.CFG", CrLf({"AREA FIDO.TEST", "BASE 1", "SEENBY", "UPLINK 2:280/5555",
                                        "LOCALAKA 2:280/5"}));
  uplink.Write("temp/" + packets[0].name, packets[0].bytes);
  RunResult toss = uplink.Run({"toss"});
  ASSERT_EQ(toss.status, 0) << toss.output;
  const std::string headers = uplink.Read("msgbase/AREA1/MSGH001.BBS");
  const std::string texts = uplink.Read("msgbase/AREA1/MSGT001.BBS");
  ASSERT_EQ(headers.size(), 186u * written.size()) << toss.output;
  for (size_t i = 0; i < written.size(); ++i) {
    const char* h = headers.data() + 186 * i;
    const std::string text =
        texts.substr(platform::DecodeFixed32(h + 4), platform::DecodeFixed32(h + 8));
    EXPECT_EQ(text, sent.messages[i].text.substr(15)) << "message " << i + 1;
    EXPECT_EQ(std::string(h + 78, static_cast<uint8_t>(h[77])), written[i].from);
  }
}

}  // namespace
}  // namespace quasp::test_support
