// A netmail of NETMAIL (*.MSG) that waits to go out: written by this node
// (Local), not yet sent, no file attached (a file goes only through a
// mailer that reads file-attach netmail). Its full addresses come from the
// INTL, FMPT and TOPT lines of its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fido/address.h"
#include "fido/packet.h"
#include "fido/stored_message.h"

namespace quasp::bso {

struct OutgoingNetmail {
  std::string name;  // bare file name in NETMAIL
  fido::StoredMessageHeader header;
  fido::Address from, to;
  std::string text;  // up to its NUL, without it
};

bool WaitsToBeSent(uint16_t attribute);

// The message file `netmail_dir` + `name` read whole; a zone missing from
// its text is `main_zone`.
OutgoingNetmail ReadOutgoing(const std::string& netmail_dir, const std::string& name,
                             int16_t main_zone);

// The message as it travels in a packet: the stored header's names, date
// and numbers, the attributes a receiving node may act on (private, crash,
// receipt requests), its text.
fido::PackedMessage PackedFrom(const OutgoingNetmail& message);

// The header of a packet from `from` to `to`, stamped `now`.
fido::PacketHeader NetmailPacketHeader(const fido::Address& from, const fido::Address& to,
                                       const platform::LocalTime& now);

}  // namespace quasp::bso
