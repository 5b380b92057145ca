// How mail leaves the node: the OUTBOUNDSTYLE, ROUTE and BUSYAGE settings of
// QUASP.CFG, and the record that keeps them in QUASP.QSP.
//
// None of them has a field in the header: when any is not the default they
// are kept in a record of their own near the end of QUASP.QSP, after the
// address section and before the EXTERNALTIMEOUT record. A file without the
// record (one compiled by an earlier build, or from a QUASP.CFG that sets
// none of them) gives the defaults, so its bytes stay as they were.
#pragma once

#include <optional>
#include <string>

#include "fido/address.h"
#include "platform/binary_file.h"

namespace quasp::config {

struct ConfigLine;

enum class OutboundStyle {
  kAttach,  // bundles announced by file-attach *.MSG in NETMAIL
  kBso,     // Binkley-style outbound: flow files and netmail packets
};

struct OutboundSettings {
  OutboundStyle style = OutboundStyle::kAttach;
  // ROUTE: where netmail goes that is neither crash nor hold; nothing for
  // the uplink of the first area that has one.
  std::optional<fido::Address> route;
  // BUSYAGE: minutes after which another program's busy flag counts as
  // left behind and is taken over.
  int32_t busy_age_minutes = 120;

  bool IsDefault() const;
};

// OUTBOUNDSTYLE, ROUTE or BUSYAGE into `settings`; false for every other
// keyword. A value the setting cannot hold changes nothing and is
// described in `problem`.
bool ApplyOutboundKeyword(const ConfigLine& line, OutboundSettings* settings, std::string* problem);

// The record that keeps non-default settings in QUASP.QSP.
inline constexpr size_t kOutboundRecordSize = 20;
std::string EncodeOutboundRecord(const OutboundSettings& settings);
// The settings of a compiled QUASP.QSP (`file` positioned anywhere): the
// record before the last `trailing` bytes, or the defaults when it is not
// there.
OutboundSettings ReadOutboundRecord(platform::BinaryFile& file, uint64_t trailing);

}  // namespace quasp::config
