#include "node/node.h"

namespace quasp::node {

// The base layer still reads the settings and the area table on its own:
// it is given this node's for as long as the node lives.
Node::Node() { config::BindForBaseLayer(&settings, &addresses, &areas); }

Node::~Node() { config::BindForBaseLayer(nullptr, nullptr, nullptr); }

}  // namespace quasp::node
