/*
 * Pins the outbound names for sample addresses and the handling of the setting that gives their
 * directory. The first test compares text only and needs no such directory on disk. The second
 * creates real ones in a temporary directory, which it relies on being the working directory.
 */
#include "bso/flow_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace quasp::bso {
namespace {

TEST(FlowNames, NodePointAndOtherZone) {
  const OutboundPaths paths{"/srv/fido/outbound", 2};
  struct Case {
    const char* address;
    const char* stem;
  } cases[] = {
      {"2:280/5", "/srv/fido/outbound/01180005"},
      {"0:280/5", "/srv/fido/outbound/01180005"},  // no zone: the main one
      {"2:280/5555.1", "/srv/fido/outbound/011815b3.pnt/00000001"},
      {"1:123/4567", "/srv/fido/outbound.001/007b11d7"},
      {"21:32767/65535.4660", "/srv/fido/outbound.015/7fff7fff.pnt/00001234"},
  };
  // 5555 is 0x15b3 and point 4660 is 0x1234. Node 65535 is expected as 7fff, so parsing has to
  // hold it to 32767 before it is named.
  for (const Case& c : cases) {
    fido::Address a = fido::ParseAddress(c.address);
    EXPECT_EQ(NodeStem(paths, a), c.stem) << c.address;
  }
  EXPECT_EQ(FlowFileName("/o/01180005"), "/o/01180005.flo");
  EXPECT_EQ(BusyFlagName("/o/01180005"), "/o/01180005.bsy");
  EXPECT_EQ(PacketFileName("/o/01180005", Flavour::kNormal), "/o/01180005.out");
  EXPECT_EQ(PacketFileName("/o/01180005", Flavour::kCrash), "/o/01180005.cut");
  EXPECT_EQ(PacketFileName("/o/01180005", Flavour::kHold), "/o/01180005.hut");
}

TEST(FlowNames, OutboundOfEitherFormIsAbsoluteAndDirectoriesAreMade) {
  test_support::TempDir dir;
  std::filesystem::create_directory(dir.path() + "/Outbound");
  // A DOS-form setting finds the directory whatever its case on disk.
  EXPECT_EQ(PathsFor("OUTBOUND\\", 2).directory, dir.path() + "/Outbound");
  EXPECT_EQ(PathsFor(dir.path() + "/Outbound/", 2).directory, dir.path() + "/Outbound");
  EXPECT_EQ(PathsFor("", 2).directory, dir.path());

  // Only "Outbound" exists so far; one call has to make both the zone directory and the point
  // directory below it, keeping the case found on disk.
  const OutboundPaths paths = PathsFor("OUTBOUND\\", 2);
  EnsureNodeDirectory(paths, fido::ParseAddress("1:123/4567.8"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/Outbound.001/007b11d7.pnt"));
  EnsureNodeDirectory(paths, fido::ParseAddress("1:123/4567.8"));  // there already
}

}  // namespace
}  // namespace quasp::bso
