// The node's own addresses, read from the ADDRESS and AKA lines of the GoldED
// configuration, stored as 48-byte records in QUASP.QSP and loaded from there
// into the node's addresses on every run.
#pragma once

#include <span>
#include <string>

#include "config/settings.h"
#include "platform/binary_file.h"

namespace quasp::config {

inline constexpr size_t kAddressRecordSize = 48;
inline constexpr size_t kMaxAddresses = 51;

std::string EncodeAddressRecord(const fido::Address& address);  // 48 bytes
// The domain comes back right-trimmed.
fido::Address DecodeAddressRecord(std::span<const char, kAddressRecordSize> bytes);

// Reads the GoldED file `golded_config` and writes one address record per
// ADDRESS/AKA line (at most 51) and the end record to `qsp` at its position.
// A line whose value (up to a ";" comment) is no whole address is reported as
// "Bad address: ADDRESS value in line N of FILE (why)", and after the file
// "N address error(s) in FILE. Aborted." ends the program (status 1). With
// no address it shows the message, plays the alert tune and ends the
// program. Either way the caller removes the half-written `qsp`.
void ReadGoldedAddresses(const std::string& golded_config, platform::BinaryFile& qsp);

// Reads address records from `qsp` up to the end record into `table`,
// showing and logging the three warning lines for each address without a
// domain. Returns the number of warnings.
int LoadAddresses(platform::BinaryFile& qsp, std::vector<fido::Address>& table);

// When `warnings` > 0: logs "! N config warning(s).", pauses a second and
// throws away waiting keys.
void ReportConfigWarnings(int warnings);

}  // namespace quasp::config
