// What the end-to-end tests of SCAN and SCANALL share: Ezycom bases written
// the way the BBS and GoldED+ write them, an independent reader of type-2
// packets, and the outside archiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_node.h"

namespace quasp::test_support {

// One message as a BBS or mail reader stores it.
struct BaseMessage {
  uint8_t msg_attr = 0x60;  // pending echomail export, local
  uint8_t net_attr = 0;
  std::string to = "All", from = "Test Sysop", subject = "Hello";
  std::string text;
  bool length_counts_nul = true;  // as GoldED+ stores it
  uint32_t post_date = 0;         // DOS packed
  int16_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  int16_t orig_net = 0, orig_node = 0;
};

uint32_t DosPacked(int year, int month, int day, int hour, int minute, int second);

// Writes base `n` (msgbase/AREA<d>/MSGH<nnn>.BBS and MSGT<nnn>.BBS) whole.
void WriteBase(ScratchNode& node, int n, const std::vector<BaseMessage>& messages);
// The MsgAttr and NetAttr bytes of message k (from 1) of base n.
uint8_t StoredMsgAttr(const ScratchNode& node, int n, int k);
uint8_t StoredNetAttr(const ScratchNode& node, int n, int k);
// msgbase/MSGEXPRT.BBS with the bytes of the given bases set.
void MarkForExport(ScratchNode& node, const std::vector<int>& bases, int slots = 999);

struct PacketRead {
  bool well_formed = false;  // read to its marker, nothing after it
  std::string error;
  struct Message {
    std::string header;  // the 34 bytes
    std::string to, from, subject, text;
  };
  std::vector<Message> messages;
};
// A plain FTS-0001 reader, independent of the program's packet code.
PacketRead ReadPacketBytes(const std::string& bytes);

// The files of outbound (names as on disk), sorted.
std::vector<std::string> ListDir(const ScratchNode& node, const std::string& relative);

// Runs a command through the shell in `dir`; its standard output.
std::string ShellOutput(const std::string& command, const std::string& dir);
// The members of a zip bundle, by name, extracted with unzip.
struct Member {
  std::string name, bytes;
};
std::vector<Member> UnzipMembers(const ScratchNode& node, const std::string& bundle);

// crashmail as our node's uplink 2:280/5 in the node's directory `crash`
// (its inbound, outbound, temp, packets, msg/bad and msg/netmail made):
// zip bundles both ways, its dupe check on with duplicates to BAD, and
// `areas` (AREA and EXPORT lines) added. Writes crash/crashmail.prefs; its
// path.
std::string WriteCrashmailUplink(ScratchNode& node, const std::string& areas);

}  // namespace quasp::test_support
