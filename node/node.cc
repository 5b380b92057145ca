/*
 * Has the given store serve the new node's settings and areas.
 */
#include "node/node.h"

namespace quasp::node {

Node::Node(msgbase::BaseStore& store) : bases(store) { bases.Serve(settings, areas); }

}  // namespace quasp::node
