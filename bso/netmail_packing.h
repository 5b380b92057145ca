// Netmail out through packets: every netmail of NETMAIL that waits to be
// sent goes into the netmail packet (nnnnffff.out, .cut or .hut) of the
// node it is sent to, and is then deleted (Kill/Sent) or marked Sent.
//
// Exactly once: a packet is written beside its final name and renamed over
// it, and NETPACK.QSP names the messages it holds, written before the
// rename and deleted once they are all marked. A run killed before the
// rename leaves the temporary, which the next run deletes (the messages go
// again); one killed after it finds the temporary gone and finishes the
// marking. Layout of NETPACK.QSP: the temporary's host path and each
// message's file name, each ended by a NUL, then the FNV-1a hash of all
// before it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "fido/address.h"

namespace quasp::bso {

inline constexpr const char* kNetmailNoteName = "NETPACK.QSP";

struct NetmailNote {
  std::string temporary;           // host path of the packet being written
  std::vector<std::string> names;  // bare file names in NETMAIL
};
std::string EncodeNetmailNote(const NetmailNote& note);
// Nothing for bytes torn, damaged or naming anything but bare file names.
std::optional<NetmailNote> DecodeNetmailNote(const std::string& bytes);

// Removes the busy flags killed runs left (RemoveLeftFlags) and finishes
// what a killed run left (see above), then packs every netmail
// that waits. A node whose busy flag another program holds keeps its
// netmail for the next run; so does normal netmail when no route is known.
// True when netmail was left for the sysop (no route for it, or a file in
// the way of its packet): the run then ends with the status that says so.
[[nodiscard]] bool PackNetmail(const config::Settings& cfg, const config::AreaTable& areas,
                               const std::vector<fido::Address>& own);

}  // namespace quasp::bso
