// The outbound packets of one scan run: one type-2 packet per uplink address,
// created in the working directory at the first message for that uplink,
// appended to message by message, and closed off with the end-of-packet
// marker once every area is scanned. And the closing off of a packet that a
// killed run left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "fido/packet.h"
#include "node/outbound_ids.h"
#include "platform/binary_file.h"
#include "platform/system.h"

namespace quasp::scan {

// DD (day of the month) + six upper-case hexadecimal digits of `twentieths`
// (cut to the rightmost six) + ".PKT".
std::string PacketNameAt(int day, int64_t twentieths);

// The 58-byte header of a new packet from the area's local address to its
// uplink, stamped `now`.
fido::PacketHeader OutboundPacketHeader(const config::AreaRecord& area,
                                        const platform::LocalTime& now);

struct PacketEntry {
  std::string name;                                // bare file name in the working directory
  int16_t zone = 0, net = 0, node = 0, point = 0;  // the uplink it is for
};

class PacketList {
 public:
  explicit PacketList(node::OutboundIds& ids) : ids_(ids) {}
  PacketList(const PacketList&) = delete;
  PacketList& operator=(const PacketList&) = delete;

  // The packet for the area's uplink, open and positioned after its last
  // byte. The first message for an uplink creates the packet under a name no
  // existing file has and no earlier packet of the day had.
  platform::BinaryFile& SelectPacket(const config::AreaRecord& area);
  // Makes what was appended to the packet last selected durable.
  void SyncSelected();
  // The packet last selected: its name and its length so far.
  const std::string& SelectedName() const { return entries_[open_index_].name; }
  uint64_t SelectedLength() { return open_.Length(); }
  // Appends the end-of-packet marker to every packet, makes it durable and
  // closes it.
  void CloseOffPackets();

  const std::vector<PacketEntry>& entries() const { return entries_; }

 private:
  node::OutboundIds& ids_;  // the names the packets get
  std::vector<PacketEntry> entries_;
  size_t open_index_ = 0;  // entry whose file is open
  platform::BinaryFile open_;
};

// How a packet found in the working directory was left.
enum class LeftoverState {
  kClosed,       // its messages end in the marker: nothing was changed
  kMarkerAdded,  // it ended after a whole message; the marker was appended
  kCutBack,      // it ended inside a message; that message was cut off, then marked
  kNoHeader,     // shorter than a packet header: it holds no mail and was deleted
};
struct LeftoverResult {
  LeftoverState state = LeftoverState::kClosed;
  int whole_messages = 0;
};
// Makes the packet `name` safe to send: a packet a killed run left without
// its marker, or torn in the middle of a message, is cut back to its last
// whole message and closed with the marker. A packet this process closed
// off itself (named in `ids`) is taken as it is (kClosed, its messages not
// counted).
LeftoverResult CloseOffLeftover(const node::OutboundIds& ids, const std::string& name);

}  // namespace quasp::scan
