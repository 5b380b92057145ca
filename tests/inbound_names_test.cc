// Bundles in INBOUND by their names: ARCmail goes on from the digits to
// letters after a day's tenth bundle, in either case (0a1f3c7e.fra); such a
// bundle is unpacked and tossed like 0A1F3C7E.TU0, and other files whose
// extension begins with a day code stay where they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// A zip bundle in INBOUND named `name`, holding one packet with `subject`.
void ZipBundle(ScratchNode& node, const std::string& name, const std::string& packet,
               const std::string& subject) {
  fido::PacketWriter writer = UplinkPacket();
  writer.AddEcho("ECHO.ONE", "All", "Kees", subject, subject + "\r");
  node.Write("work/" + packet, writer.Bytes());
  const std::string command = "cd '" + node.dir() + "' && zip -q -j work/bundle.zip work/" +
                              packet + " && rm work/" + packet;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::rename(node.Path("work/bundle.zip"), node.Path("inbound/" + name));
}

TEST(InboundNames, BundlesWithALetterForTheirSequenceAreTossed) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  ScratchNode node;
  MakeTossNode(node, CrLf({"UNPACK unzip -o -j %S -d"}));
  ZipBundle(node, "0a1f3c7e.fra", "00000001.PKT", "Friday, eleventh bundle");
  ZipBundle(node, "0A1F3C7E.MOz", "00000002.PKT", "Monday, last bundle");
  ZipBundle(node, "0A1F3C7E.TU0", "00000003.PKT", "Tuesday, first bundle");
  node.Write("inbound/README.SUN", "not a bundle");
  node.Write("inbound/X.MON", "not a bundle");
  const std::string size = std::to_string(node.Read("inbound/0a1f3c7e.fra").size());

  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> subjects;
  for (const RawRead& m : ReadBase(node, 1)) subjects.push_back(m.subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Friday, eleventh bundle", "Monday, last bundle",
                                                "Tuesday, first bundle"}));
  for (const char* gone : {"0a1f3c7e.fra", "0A1F3C7E.MOz", "0A1F3C7E.TU0"}) {
    EXPECT_FALSE(node.Exists(std::string("inbound/") + gone)) << gone;
  }
  // The log shows the name as it is on disk.
  EXPECT_TRUE(
      Logged(node, "Unpacking " + node.Path("inbound") + "/0a1f3c7e.fra, " + size + " bytes."))
      << r.output;
  EXPECT_TRUE(node.Exists("inbound/README.SUN"));
  EXPECT_TRUE(node.Exists("inbound/X.MON"));
}

}  // namespace
}  // namespace quasp::test_support
