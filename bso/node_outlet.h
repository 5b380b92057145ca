// One node's Binkley-style outbound, held for a change: its busy flag is
// taken when the outlet is made and removed when it goes, and only while it
// is held are the node's flow file and packets changed.
#pragma once

#include <string>

#include "bso/busy_flag.h"
#include "bso/flow_names.h"
#include "config/settings.h"
#include "fido/address.h"
#include "fido/packet.h"

namespace quasp::bso {

// OUTBOUND and the main zone of `cfg` and `addresses`.
OutboundPaths PathsOf(const config::Settings& cfg, const std::vector<fido::Address>& addresses);

// The node or point a packet is addressed to (a zone of 0 stays 0: the
// main zone).
fido::Address PacketDestination(const fido::PacketHeader& header);

class NodeOutlet {
 public:
  // Creates the node's directory when missing and tries to take its flag.
  NodeOutlet(const OutboundPaths& paths, const fido::Address& node, int32_t busy_age_minutes);

  // False while another program holds the node's busy flag.
  bool held() const { return flag_.held(); }
  // "Node 2:280/5 busy (/out/01180005.bsy); <what> left for the next run",
  // logged and shown.
  void ReportBusy(const std::string& what) const;

  // Adds the bundle `bundle_dos` (a path as the program forms it) to the
  // node's flow file, to be truncated once sent, unless it waits there
  // already.
  void AddBundle(const std::string& bundle_dos) const;

  const std::string& stem() const { return stem_; }

 private:
  fido::Address node_;
  std::string stem_;
  BusyFlag flag_;
};

}  // namespace quasp::bso
