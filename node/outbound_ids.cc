/*
 * Hands out MSGID serials and packet times from memory, with a checksummed record on disk written
 * ahead of them. Requests go through Load, which reads the file once per object, then compare
 * on_disk_ with what is about to be given and call Write when the file must change. Each change
 * starts from a copy of on_disk_, because serials and packet times share one record and neither
 * may wipe out the other.
 */
#include "node/outbound_ids.h"

#include <algorithm>
#include <cmath>

#include "frame/dates.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::node {
namespace {

constexpr std::string_view kMagic = "QSPS";
constexpr size_t kChecksumAt = 16;
static_assert(kChecksumAt + 4 == kOutboundIdsSize);

// What SERIAL.QSP holds; a missing or damaged file holds nothing, and the
// clock alone seeds what follows.
OutboundIdsRecord ReadRecord() {
  if (!platform::PathExists(kOutboundIdsName)) return {};
  platform::BinaryFile file(kOutboundIdsName, platform::BinaryFile::Mode::kRead);
  // One byte more than a record is asked for, so a longer file fails the size check in
  // DecodeOutboundIds instead of passing on its first 20 bytes.
  const std::string bytes =
      file.ReadString(static_cast<size_t>(std::min<uint64_t>(file.Length(), kOutboundIdsSize + 1)));
  return DecodeOutboundIds(bytes).value_or(OutboundIdsRecord{});
}

// The record is on disk, its name too, before what it promises is used.
void WriteRecord(const OutboundIdsRecord& record) {
  frame::StepScope step(6312);
  platform::ReplaceWholeFile(kOutboundIdsName, EncodeOutboundIds(record));
  platform::SyncDirectoryOf(kOutboundIdsName);
}

}  // namespace

void OutboundIds::Load() {
  if (loaded_) return;
  frame::StepScope step(6311);
  on_disk_ = ReadRecord();
  next_serial_ = on_disk_.next_serial;
  loaded_ = true;
}

// on_disk_ changes only after WriteRecord returns. If that throws, the next serial asked for still
// finds its block unreserved and tries the write again.
void OutboundIds::Write(const OutboundIdsRecord& record) {
  WriteRecord(record);
  on_disk_ = record;
}

std::string EncodeOutboundIds(const OutboundIdsRecord& record) {
  std::string bytes(kOutboundIdsSize, '\0');
  kMagic.copy(bytes.data(), kMagic.size());
  platform::EncodeFixed32(&bytes[4], record.next_serial);
  platform::EncodeFixed32(&bytes[8], record.packet_day);
  platform::EncodeFixed32(&bytes[12], record.packet_twentieths);
  platform::EncodeFixed32(&bytes[kChecksumAt],
                          platform::Fnv1a32(std::string_view(bytes).substr(0, kChecksumAt)));
  return bytes;
}

std::optional<OutboundIdsRecord> DecodeOutboundIds(std::string_view bytes) {
  // The size is checked first, because the fixed offsets below are read with no bounds check of
  // their own.
  if (bytes.size() != kOutboundIdsSize || bytes.substr(0, kMagic.size()) != kMagic) return {};
  if (platform::DecodeFixed32(&bytes[kChecksumAt]) !=
      platform::Fnv1a32(bytes.substr(0, kChecksumAt))) {
    return {};
  }
  OutboundIdsRecord record;
  record.next_serial = platform::DecodeFixed32(&bytes[4]);
  record.packet_day = platform::DecodeFixed32(&bytes[8]);
  record.packet_twentieths = platform::DecodeFixed32(&bytes[12]);
  return record;
}

int64_t TwentiethsOfDay(const platform::LocalTime& now) {
  const double seconds =
      now.hour * 3600.0 + now.minute * 60.0 + now.second + now.hundredths / 100.0;
  // 10:00:00 gives 36000 * 20 = 720000. Rounding can reach 1728000, a whole day's count:
  // 23:59:59.99 gives 1727999.8.
  return static_cast<int64_t>(std::llround(seconds * 20.0));
}

uint32_t DayNumberOf(const platform::LocalTime& now) {
  return static_cast<uint32_t>(now.year * 10000 + now.month * 100 + now.day);
}

uint32_t OutboundIds::NextMessageIdSerial() {
  Load();
  // The clock is consulted for the first serial only; after that the counter just goes up by one,
  // however far the clock moves.
  if (!gave_serial_) {
    next_serial_ = std::max(next_serial_, frame::DosPackedNow());
    gave_serial_ = true;
  }
  // The block ahead is given away on disk before its first serial is used.
  if (next_serial_ >= on_disk_.next_serial) {
    OutboundIdsRecord record = on_disk_;
    // If the first serial is S, the file now says S + 4096 and the next 4095 calls write nothing.
    // The call after those finds both values equal and reserves up to S + 8192.
    record.next_serial = next_serial_ + kSerialBlock;
    Write(record);
  }
  return next_serial_++;
}

int64_t OutboundIds::NextPacketTwentieths(const platform::LocalTime& now,
                                          const std::function<bool(int64_t)>& taken) {
  Load();
  const uint32_t day = DayNumberOf(now);
  int64_t twentieths = TwentiethsOfDay(now);
  if (on_disk_.packet_day == day) {
    // Widened to 64 bits before adding 1, so the largest recorded value cannot wrap to 0.
    twentieths = std::max<int64_t>(twentieths, int64_t{on_disk_.packet_twentieths} + 1);
  }
  while (taken(twentieths)) ++twentieths;
  // This keeps the reserved next_serial, not the lower next_serial_. Writing the lower one would
  // let the run after a killed one repeat serials of the current block.
  OutboundIdsRecord record = on_disk_;
  record.packet_day = day;
  record.packet_twentieths = static_cast<uint32_t>(twentieths);
  Write(record);
  return twentieths;
}

void OutboundIds::Save() {
  // Equal values mean the block was used up exactly or already saved. After a save they are equal
  // too, so a further serial reserves a new block first.
  if (!loaded_ || !gave_serial_ || next_serial_ == on_disk_.next_serial) return;
  frame::StepScope step(6313);
  OutboundIdsRecord record = on_disk_;
  record.next_serial = next_serial_;
  Write(record);
}

}  // namespace quasp::node
