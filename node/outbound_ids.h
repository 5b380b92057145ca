// The names a node gives what leaves it, kept unique from run to run:
// MSGID serials and outbound packet names. Peers drop a message whose MSGID
// they have seen, and an archiver adding a packet whose name its bundle
// already holds replaces that member, so neither may repeat one an earlier
// run gave.
//
// SERIAL.QSP, in the working directory, carries them from one run to the
// next: 20 bytes, replaced whole.
//   0  "QSPS"
//   4  the next MSGID serial no run has given (32-bit)
//   8  the day of the last packet name given, year * 10000 + month * 100 + day
//  12  that name's twentieths of a second since midnight
//  16  FNV-1a of bytes 0 to 15
// Serials are taken in blocks: before the first serial of a block is given,
// the file says the whole block is gone, so a killed run skips serials but
// never lets a later run give them again. A packet name is recorded before
// the packet is made, for the same reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace quasp::node {

inline constexpr const char* kOutboundIdsName = "SERIAL.QSP";
inline constexpr size_t kOutboundIdsSize = 20;
// Serials reserved at a time: a killed run skips at most this many.
inline constexpr uint32_t kSerialBlock = 4096;

struct OutboundIdsRecord {
  uint32_t next_serial = 0;
  uint32_t packet_day = 0;  // 0: no packet name recorded
  uint32_t packet_twentieths = 0;
};

std::string EncodeOutboundIds(const OutboundIdsRecord& record);
// Nothing when the bytes are not a whole record (missing, torn, damaged).
std::optional<OutboundIdsRecord> DecodeOutboundIds(std::string_view bytes);

// Twentieths of a second since midnight, rounded to the nearest.
int64_t TwentiethsOfDay(const platform::LocalTime& now);
// year * 10000 + month * 100 + day.
uint32_t DayNumberOf(const platform::LocalTime& now);

// What one run gives out, read from SERIAL.QSP when first asked.
class OutboundIds {
 public:
  // The next MSGID serial of the node: at least the DOS packed date and time
  // of now, above every serial an earlier run gave, and never given twice.
  uint32_t NextMessageIdSerial();

  // The twentieths of a second that name a new packet made `now`: from
  // now's twentieths on, later than any name given earlier on the same day,
  // and the first that `taken` (given the name's twentieths) does not
  // refuse. Recorded in SERIAL.QSP before it is returned.
  int64_t NextPacketTwentieths(const platform::LocalTime& now,
                               const std::function<bool(int64_t)>& taken);

  // Writes the next serial actually left, so a run that ended normally
  // skips none. Nothing when this run gave no serial.
  void Save();

  // Names of the packets this run created. A packet already bundled and
  // deleted must not lend its name to a later one of the same run (SCAN
  // then SCANALL within one twentieth of a second): an archiver adding a
  // file of a name the bundle holds replaces that entry, and its mail would
  // be lost.
  std::set<std::string> packets_named;
  // Packets this run closed off itself: whole, with their marker, and not
  // walked again before they are bundled.
  std::set<std::string> packets_closed;

 private:
  void Load();
  void Write(const OutboundIdsRecord& record);

  bool loaded_ = false;
  OutboundIdsRecord on_disk_;  // what SERIAL.QSP says now
  uint32_t next_serial_ = 0;   // the serial this run gives next
  bool gave_serial_ = false;
};

}  // namespace quasp::node
