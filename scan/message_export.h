// Message export: the waiting mail of one area's base, echomail into the
// outbound packet for the area's uplink, netmail into a new *.MSG file, each
// message then marked as sent in its header (echomail a batch at a time, see
// export_journal.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "node/node.h"
#include "scan/export_journal.h"
#include "scan/outbound_packet.h"

namespace quasp::scan {

// What one scan run keeps across its areas.
struct ScanState {
  explicit ScanState(node::Node& n) : node(n), packets(n.outbound_ids), batch(n.bases) {}
  node::Node& node;
  int32_t scanned_total = 0;  // echomail and netmail exported in this run
  PacketList packets;
  ExportBatch batch;            // the echomail not yet marked as sent
  std::vector<int> held_bases;  // bases whose echomail waits for an UPLINK
};

// The node address entry for an area's local address: the last entry whose
// part before "@" is zone:net/node.point of the local address, else entry 0.
// Returned with its "@domain"; empty when the node has no address at all.
std::string MsgidAddressFor(const config::AreaRecord& area,
                            const std::vector<fido::Address>& addresses);

// Exports the waiting mail of area `area_index` from its base's high-water
// mark (message 1 when the mark is 0 or past the end), then sets the mark to
// the message count and logs the area's "Scanned" line. An area without
// UPLINK keeps its echomail pending, its mark before the first such message
// and its base in `held_bases`, with a "? " line.
void ExportArea(int area_index, ScanState& state);

}  // namespace quasp::scan
