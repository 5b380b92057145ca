// Netmail for a Linux mailer: where NETMAIL is a Linux path, the *.MSG files
// quasp writes are named n.msg in lower case, as Linux tossers list them, and
// none is 1.msg, which *.MSG tools keep as their high-water mark and never
// send. crashmail, given that directory as its netmail area, sends all of
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// A netmail written on the BBS for 2:280/5, waiting for export.
BaseMessage LocalNetmail(const std::string& subject) {
  BaseMessage m;
  m.msg_attr = 0x4a;  // pending netmail, private, local
  m.to = "Far Sysop";
  m.subject = subject;
  m.text = "\x01INTL 2:280/5 2:280/5555\r" + subject + " text\r";
  m.post_date = DosPacked(2026, 12, 20, 18, 30, 44);
  m.dest_zone = 2;
  m.dest_net = 280;
  m.dest_node = 5;
  m.orig_net = 280;
  m.orig_node = 5555;
  return m;
}

TEST(NetmailNames, CrashmailSendsEveryNetmailQuaspExports) {
  QUASP_REQUIRE_TOOL("crashmail");
  QUASP_REQUIRE_TOOL("zip");
  ScratchNode node;
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase", "crash/in",
                        "crash/out", "crash/temp", "crash/bad"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
                   "AREA NETMAIL_OUT", "BASE 2", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  BaseMessage echo;
  echo.text = "Echomail, so that a bundle is announced.\r";
  WriteBase(node, 1, {echo});
  WriteBase(node, 2, {LocalNetmail("First netmail"), LocalNetmail("Second netmail")});
  MarkForExport(node, {1, 2});
  RunResult scan = node.Run({"scan"});
  ASSERT_EQ(scan.status, 0) << scan.output;
  const std::vector<std::string> bundles = ListDir(node, "outbound");
  ASSERT_EQ(bundles.size(), 1u);

  // Two exported netmails and the bundle's announcement: lower case, from 2.
  std::vector<std::string> names = ListDir(node, "netmail");
  EXPECT_EQ(names, (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  // crashmail sends a file attach under the file's name.
  std::vector<std::string> subjects;
  for (const std::string& name : names) {
    const std::string subject = node.Read("netmail/" + name).substr(72, 72).c_str();
    subjects.push_back(subject.substr(subject.find_last_of('/') + 1));
  }

  // crashmail on the same node, the NETMAIL directory its netmail area.
  const std::string cm = node.Path("crash");
  node.Write("crash/crashmail.prefs",
             "SYSOP \"Test Sysop\"\nLOGFILE \"" + cm +
                 "/crashmail.log\"\nLOGLEVEL 5\n"
                 "DUPEFILE \"" +
                 cm + "/dupes\" 100\nDUPEMODE BAD\nSTATSFILE \"" + cm +
                 "/stats\"\n"
                 "INBOUND \"" +
                 cm + "/in\"\nOUTBOUND \"" + cm + "/out\"\nTEMPDIR \"" + cm +
                 "/temp\"\nCREATEPKTDIR \"" + cm + "/temp\"\nPACKETDIR \"" + cm +
                 "/out\"\n"
                 "AKA 2:280/5555.0\nDOMAIN \"fidonet\"\nNODE 2:280/5.0 \"\" \"\"\n"
                 "ROUTE \"*:*/*.*\" \"2:280/5.0\" 2:280/5555.0\n"
                 "NETMAIL \"NETMAIL\" 2:280/5555.0 MSG \"" +
                 node.Path("netmail") +
                 "\"\n"
                 "AREA \"BAD\" 2:280/5555.0 MSG \"" +
                 cm + "/bad\"\n");
  ShellOutput("crashmail SETTINGS '" + cm + "/crashmail.prefs' SCAN >/dev/null", cm);

  // Its outbound for 2:280/5: netmail packets, and a flow file naming the
  // bundle it moved there.
  std::vector<std::string> sent;
  std::string flow;
  for (const std::string& name : ListDir(node, "crash/out")) {
    const std::string bytes = node.Read("crash/out/" + name);
    if (name.ends_with("lo")) flow += bytes;
    if (!name.ends_with("ut")) continue;
    PacketRead packet = ReadPacketBytes(bytes);
    EXPECT_TRUE(packet.well_formed) << name << ": " << packet.error;
    for (const PacketRead::Message& m : packet.messages) sent.push_back(m.subject);
  }
  std::sort(sent.begin(), sent.end());
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(sent, subjects) << node.Read("crash/crashmail.log");
  EXPECT_NE(flow.find("/crash/out/" + bundles[0]), std::string::npos) << flow;
}

// The tosser names its files by the form of the setting too, and reads
// names of either case: an N.MSG of a DOS program and an n.msg of a Linux
// one both count for the numbering and are both imported.
TEST(NetmailNames, TossNamesFollowTheNetmailSetting) {
  struct Case {
    const char* label;
    bool linux_form;
    const char* written;
  } cases[] = {{"Linux path", true, "8.msg"}, {"DOS path", false, "8.MSG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
      node.MakeDir(d);
    }
    node.WriteStandardConfig();
    if (!c.linux_form) {
      std::string cfg = node.Read("QUASP.CFG");
      const std::string line = "NETMAIL " + node.Path("netmail");
      cfg.replace(cfg.find(line), line.size(), "NETMAIL netmail");
      node.Write("QUASP.CFG", cfg);
    }
    node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1"}));
    auto stored = [](const std::string& subject) {
      std::string b = "Kees" + std::string(32, '\0') + "Test Sysop" + std::string(26, '\0') +
                      subject + std::string(72 - subject.size(), '\0') + "05 Mar 95  14:07:36" +
                      std::string(1, '\0');
      for (uint16_t v : {0, 5555, 5, 0, 280, 280}) platform::PutFixed16(&b, v);
      return b + std::string(14, '\0') + "Hello\r" + std::string(1, '\0');
    };
    node.Write("netmail/5.MSG", stored("From a DOS program"));
    node.Write("netmail/7.msg", stored("From a Linux program"));
    fido::PacketWriter writer = UplinkPacket();
    fido::PackedMessage transit;
    transit.header.orig_net = transit.header.dest_net = 280;
    transit.header.orig_node = 5;
    transit.header.dest_node = 1;
    transit.header.date = std::string("05 Mar 95  14:07:36") + std::string(1, '\0');
    transit.to = "Far Sysop";
    transit.from = "Kees";
    transit.subject = "Routed";
    transit.text = "Routed text\r";
    writer.Add(transit);
    node.Write("temp/00000001.PKT", writer.Bytes());

    RunResult r = node.Run({"toss"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ListDir(node, "netmail"), std::vector<std::string>{c.written});
    EXPECT_TRUE(Logged(node, "2 netmail msg(s) total tossed."));
  }
}

}  // namespace
}  // namespace quasp::test_support
