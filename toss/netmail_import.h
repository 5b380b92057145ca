// Netmail import: the *.MSG files of NETMAIL addressed to one of the node's
// own addresses move into the netmail area of that address (NETMAIL_ + the
// address, created on first use).
#pragma once

#include "msgbase/base_store.h"

#include <cstdint>
#include <string>

#include <vector>

#include "fido/address.h"

namespace quasp::toss {

struct Tossing;

// Imports every matching file in ascending number order and logs
// imported + " netmail msg(s) total tossed.". A file is deleted only once its
// text, NUL and header are in the base.
void ImportNetmail(Tossing& t);

// The index of the first own address with the file's destination net and
// node, or -1; always -1 for a file with the local bit (0x0100).
int MatchOwnAddress(const std::vector<fido::Address>& own, int16_t dest_net, int16_t dest_node,
                    uint16_t attribute);

// "NETMAIL_" + zone:net/node, with "." + point when the point is not 0.
std::string NetmailAreaTag(const fido::Address& address);

// The delivery flags of the base's message from the stored message
// attribute: crash, kill/sent and return receipt request; never file attach
// or file request. `a`'s flags of the message stay as they are.
void SetNetFlagsFromStored(uint16_t attribute, msgbase::Attributes& a);

}  // namespace quasp::toss
