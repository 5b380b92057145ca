// Where a packet ends, end to end: the end-of-packet marker is the last
// thing in a packet but for padding. A zero word that stands where a
// message header should (a damaged type, a stray marker) does not end the
// packet with the mail behind it unread: the packet is kept as .BAD.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

constexpr int kLeftForSysop = 2;

fido::PacketWriter Messages(int count) {
  fido::PacketWriter writer = UplinkPacket();
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    writer.AddEcho("ECHO.ONE", "All", "Kees", "Number " + n, "Body " + n + "\r");
  }
  return writer;
}

// `bytes` with its 16-bit word at `at` set to 0.
std::string ZeroWordAt(std::string bytes, size_t at) {
  bytes[at] = bytes[at + 1] = '\0';
  return bytes;
}

TEST(PacketEnd, DataAfterTheMarkerKeepsThePacket) {
  const fido::PacketWriter three = Messages(3);
  const std::string header = three.Bytes().substr(0, fido::kPacketHeaderSize);
  const std::string marker(fido::kEndOfPacket);
  struct Case {
    const char* label;
    std::string packet;
    int before;  // messages in front of the zero word
  } cases[] = {
      {"one byte after the marker", header + marker + "X", 0},
      {"a whole message after the marker",
       header + marker + Messages(1).Bytes().substr(fido::kPacketHeaderSize), 0},
      {"first type word zeroed", ZeroWordAt(three.Bytes(), three.MessageOffsets()[0]), 0},
      {"second type word zeroed", ZeroWordAt(three.Bytes(), three.MessageOffsets()[1]), 1},
      {"third type word zeroed", ZeroWordAt(three.Bytes(), three.MessageOffsets()[2]), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchNode node;
    MakeTossNode(node);
    node.Write("temp/0000AAAA.PKT", c.packet);
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, kLeftForSysop) << r.output;
    const std::string line = "? data after the end-of-packet marker, after " +
                             std::to_string(c.before) + " msg(s) tossed.";
    EXPECT_TRUE(Logged(node, line)) << r.output;
    EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), c.packet);
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    EXPECT_EQ(BaseTexts(node, 1).size(), static_cast<size_t>(c.before));

    // Tossed again, the messages before go to DUPES and it is kept again.
    std::filesystem::rename(node.Path("temp/0000AAAA.BAD"), node.Path("temp/0000AAAA.PKT"));
    r = node.Run({"toss"});
    EXPECT_EQ(r.status, kLeftForSysop) << r.output;
    EXPECT_EQ(node.Read("temp/0000AAAA.BAD"), c.packet);
    EXPECT_EQ(BaseTexts(node, 1).size(), static_cast<size_t>(c.before));
  }
}

// How a packet reads as FTS-0001, independent of the program's reader: the
// position after its marker (npos when it has none) and the messages before.
struct Reading {
  size_t end = std::string::npos;
  size_t messages = 0;
};

Reading ReadAsFts1(const std::string& bytes) {
  Reading reading;
  size_t pos = fido::kPacketHeaderSize;
  while (pos + 2 <= bytes.size()) {
    if (bytes[pos] == '\0' && bytes[pos + 1] == '\0') {
      reading.end = pos + 2;
      return reading;
    }
    if (bytes[pos] != 2 || bytes[pos + 1] != 0 || pos + fido::kPackedHeaderSize > bytes.size()) {
      return reading;
    }
    pos += fido::kPackedHeaderSize;
    for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
      pos = bytes.find('\0', pos);
      if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return reading;
    ++reading.messages;
  }
  return reading;
}

bool OnlyPadding(const std::string& bytes, size_t from) {
  return bytes.find_first_not_of(std::string("\0\x1a", 2), from) == std::string::npos;
}

// Messages stored anywhere: in a base, or as a netmail file.
size_t Stored(const ScratchNode& node) {
  size_t stored = 0;
  for (int base = 1; base <= 6; ++base) stored += BaseTexts(node, base).size();
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(node.Path("netmail"))) {
    ++stored;
  }
  return stored;
}

// A zero word written over every place of a two-message packet: whenever the
// packet is deleted, nothing but padding followed its marker and every
// message before the marker was stored; every other ending keeps it.
TEST(PacketEnd, AZeroWordAnywhereNeverDeletesMailUnread) {
  const std::string whole = Messages(2).Bytes();
  for (size_t at = fido::kPacketHeaderSize; at + 2 <= whole.size(); ++at) {
    SCOPED_TRACE("zero word at " + std::to_string(at));
    const std::string packet = ZeroWordAt(whole, at);
    ScratchNode node;
    MakeTossNode(node);
    node.Write("temp/0000AAAA.PKT", packet);
    RunResult r = node.Run({"toss"});
    const bool kept = node.Exists("temp/0000AAAA.BAD");
    EXPECT_EQ(r.status, kept ? kLeftForSysop : 0) << r.output;
    EXPECT_FALSE(node.Exists("temp/0000AAAA.PKT"));
    if (!kept) {
      const Reading reading = ReadAsFts1(packet);
      ASSERT_NE(reading.end, std::string::npos) << "deleted without its marker";
      EXPECT_TRUE(OnlyPadding(packet, reading.end)) << "deleted with data after the marker";
      EXPECT_EQ(Stored(node), reading.messages) << r.output;
    }
  }
}

}  // namespace
}  // namespace quasp::test_support
