#include "config/node_addresses.h"
#include "platform/binary_file.h"

#include <optional>

#include "config/config_file.h"
#include "config/main_config.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "platform/text_file.h"

namespace quasp::config {
namespace {

constexpr size_t kDomainOffset = 8, kDomainWidth = 40;
static_assert(kDomainOffset == fido::kAddressSize);
static_assert(kDomainOffset + kDomainWidth == kAddressRecordSize);

void WarnMissingDomain(const std::string& text) {
  frame::ShowLine("", 0);
  frame::LogAndShow("! Warning: Domain (@name) not defined for address " + text);
  frame::LogAndShow("! Solution: Please edit GOLDED.CFG");
  frame::LogAndShow("! Example of an address with domain: 2:280/5555.1@fidonet");
}

}  // namespace

std::string EncodeAddressRecord(const fido::Address& address) {
  std::string out(fido::kAddressSize, '\0');
  fido::EncodeAddress(address, out.data());
  out += frame::PadBlanks(address.domain, kDomainWidth);
  return out;
}

fido::Address DecodeAddressRecord(std::span<const char, kAddressRecordSize> span) {
  const char* bytes = span.data();
  fido::Address address = fido::DecodeAddress(bytes);
  address.domain = frame::RightTrim(std::string_view(bytes + kDomainOffset, kDomainWidth));
  return address;
}

void ReadGoldedAddresses(const std::string& golded_config, platform::BinaryFile& qsp) {
  frame::StepScope step(2201);
  // An empty name would open the working directory on Linux; DOS refused it.
  if (golded_config.empty()) {
    platform::Raise(platform::kFileNotFound, golded_config,
                    "QUASP.CFG has no GOLDEDCONFIG line naming the GoldED configuration");
  }
  ConfigFile reader(golded_config);
  step.Next(2202);
  const std::string shown = frame::ShownPath(golded_config);
  size_t found = 0;
  int line_number = 0, errors = 0;
  fido::Address last;
  std::string line;
  while (reader.ReadLine(&line)) {
    ++line_number;
    ConfigLine split = SplitConfigLine(line);
    if (split.keyword != "ADDRESS" && split.keyword != "AKA") continue;
    // A line that is no whole address would give the node an address it
    // does not have (2:280/55x55 read as 2:280/55), so it ends the run; the
    // lines past the 51 the table holds are checked too.
    const std::string value = AddressPart(split.value);
    std::string why;
    std::optional<fido::Address> address = fido::ParseWholeAddress(value, &why);
    if (!address) {
      const std::string given = split.keyword + (value.empty() ? "" : " " + value);
      ReportConfigError("Bad address: " + given + " in line " + std::to_string(line_number) +
                        " of " + shown + " (" + why + ")");
      ++errors;
      continue;
    }
    if (found == kMaxAddresses || errors > 0) continue;
    last = *address;
    qsp.Write(EncodeAddressRecord(last));
    ++found;
  }
  reader.Close();

  step.Next(2203);
  // The caller removes the half-written compiled file, so the next run
  // compiles again rather than loading it.
  if (errors > 0) {
    EndOnConfigErrors(std::to_string(errors) + " address error(s) in " + shown + ". Aborted.");
  }
  if (found == 0) {
    frame::ShowLine("", 0);
    frame::ShowLine("", 0);
    platform::PlayAlertTune();
    frame::LogAbortLine("No addresses found in GOLDED.CFG");
    throw platform::ProgramEnd{1};
  }
  // The end record repeats the last address with zone 0.
  last.zone = 0;
  qsp.Write(EncodeAddressRecord(last));
}

int LoadAddresses(platform::BinaryFile& qsp, std::vector<fido::Address>& table) {
  frame::StepScope step(2204);
  table.clear();
  int warnings = 0;
  char record[kAddressRecordSize];
  while (table.size() < kMaxAddresses) {
    qsp.ReadZeroFill(record, sizeof record);
    fido::Address address = DecodeAddressRecord(record);
    if (address.zone == 0) break;
    if (address.domain.empty()) {
      WarnMissingDomain(fido::AddressText(address));
      ++warnings;
    }
    table.push_back(address);
  }
  return warnings;
}

void ReportConfigWarnings(int warnings) {
  if (warnings <= 0) return;
  frame::StepScope step(2205);
  frame::LogAndShow("! " + frame::IntText(static_cast<int16_t>(warnings)) + " config warning(s).");
  // A second to read the warnings on the screen; a run without one (cron, a
  // pipe) does not wait for nobody.
  if (platform::StdoutIsTerminal()) platform::Pause(1000);
  platform::DiscardWaitingKeys();
}

}  // namespace quasp::config
