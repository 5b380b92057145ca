/*
 * Ties a node's outbound file names to its busy flag. Making a NodeOutlet prepares the directory,
 * forms the stem and tries the flag, in that order. A caller must check held() before AddBundle,
 * which does not look at the flag itself.
 */
#include "bso/node_outlet.h"

#include "bso/flow_file.h"
#include "frame/console.h"

namespace quasp::bso {
namespace {

std::string PreparedStem(const OutboundPaths& paths, const fido::Address& node) {
  EnsureNodeDirectory(paths, node);
  return NodeStem(paths, node);
}

}  // namespace

OutboundPaths PathsOf(const config::Settings& cfg, const std::vector<fido::Address>& addresses) {
  return PathsFor(cfg.outbound, addresses.empty() ? 0 : addresses.front().zone);
}

fido::Address PacketDestination(const fido::PacketHeader& header) {
  fido::Address to;
  // A header with dest_zone 0 and dest_zone_q 2 gives zone 2.
  to.zone = header.dest_zone != 0 ? header.dest_zone : header.dest_zone_q;
  to.net = header.dest_net;
  to.node = header.dest_node;
  to.point = header.dest_point;
  return to;
}

// Members are made in the order the class declares them, so stem_ must stay declared before flag_,
// which is built from it.
NodeOutlet::NodeOutlet(const OutboundPaths& paths, const fido::Address& node,
                       int32_t busy_age_minutes)
    : node_(node), stem_(PreparedStem(paths, node)), flag_(stem_, busy_age_minutes) {}

void NodeOutlet::ReportBusy(const std::string& what) const {
  frame::LogAndShow("Node " + fido::NodeText(node_) + " busy (" + flag_.name() + "); " + what +
                    " left for the next run");
}

void NodeOutlet::AddBundle(const std::string& bundle_dos) const {
  AppendFlowLineOnce(FlowFileName(stem_), "#" + AbsoluteHostPath(bundle_dos));
}

}  // namespace quasp::bso
