/*
 * Lays checkpoints and base marks out as fixed-size, checksummed records in one file, and reads
 * the newest consistent set back. WritePoint raises the generation, whose parity picks both the
 * slot and the mark area, so the set before it stays in place. AddMark then fills that area in
 * order, with the point's own mark count as the write position. Read takes the valid slot with the
 * higher generation and follows its marks up to the first that does not belong. Open must come
 * before WritePoint and AddMark, while Read opens the file by itself.
 */
#include "toss/resume_point.h"

#include <array>
#include <cstring>

#include "frame/location_codes.h"
#include "platform/coding.h"

namespace quasp::toss {
namespace {

constexpr char kMagic[4] = {'Q', 'R', 'P', '2'};
constexpr size_t kNameSize = 256;
// Slot layout.
constexpr size_t kGenerationOffset = 4;
constexpr size_t kSizeOffset = 8;
constexpr size_t kMtimeOffset = 16;  // seconds, 64-bit
constexpr size_t kMtimeNsOffset = 24;
constexpr size_t kDeviceOffset = 28;    // 64-bit
constexpr size_t kInodeOffset = 36;     // 64-bit
constexpr size_t kPositionOffset = 44;  // 64-bit
constexpr size_t kDupeOffset = 52;
constexpr size_t kNetmailOffset = 56;
constexpr size_t kNameLengthOffset = 60;  // 16-bit
constexpr size_t kNameOffset = 62;
constexpr size_t kChecksumOffset = kNameOffset + kNameSize;
constexpr size_t kSlotSize = kChecksumOffset + 4;
static_assert(kSlotSize == 322);
constexpr uint64_t kSlotsAt = 0;
// Two strides end at 1024, exactly where the marks begin, so a slot can grow to 512 bytes before
// it runs into its neighbour.
constexpr uint64_t kSlotStride = 512;
// Mark layout: generation, base, count, text length, checksum.
constexpr size_t kMarkSize = 20;
constexpr uint64_t kMarksAt = 1024;

uint32_t Checksum(const char* bytes, size_t n) {
  return platform::Fnv1a32(std::string_view(bytes, n));
}

// The low half goes first; Get64 must join the halves in the same order.
void Put64(char* p, uint64_t v) {
  platform::EncodeFixed32(p, static_cast<uint32_t>(v));
  platform::EncodeFixed32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t Get64(const char* p) {
  return platform::DecodeFixed32(p) | (static_cast<uint64_t>(platform::DecodeFixed32(p + 4)) << 32);
}

// Each parity owns 256 * 20 = 5120 bytes: even generations start at 1024, odd ones at 6144.
// Generation 7 thus writes over the marks of 5 and leaves those of 6 alone.
uint64_t MarksOf(uint32_t generation) {
  return kMarksAt + (generation % 2) * kMarksPerPoint * kMarkSize;
}

std::array<char, kMarkSize> EncodeMark(uint32_t generation, const msgbase::BaseMark& m) {
  std::array<char, kMarkSize> array;
  char* bytes = array.data();
  platform::EncodeFixed32(bytes, generation);
  platform::EncodeFixed32(bytes + 4, static_cast<uint32_t>(m.base));
  platform::EncodeFixed32(bytes + 8, static_cast<uint32_t>(m.count));
  platform::EncodeFixed32(bytes + 12, m.text_length);
  platform::EncodeFixed32(bytes + 16, Checksum(bytes, 16));
  return array;
}

}  // namespace

std::string EncodePoint(const ResumePoint& p) {
  // The zero fill gives the unused tail of the name field a fixed value, which the checksum covers
  // as well.
  std::string slot(kSlotSize, '\0');
  char* b = slot.data();
  std::memcpy(b, kMagic, 4);
  platform::EncodeFixed32(b + kGenerationOffset, p.generation);
  Put64(b + kSizeOffset, p.stamp.size);
  Put64(b + kMtimeOffset, static_cast<uint64_t>(p.stamp.mtime_seconds));
  platform::EncodeFixed32(b + kMtimeNsOffset, p.stamp.mtime_nanoseconds);
  Put64(b + kDeviceOffset, p.stamp.device);
  Put64(b + kInodeOffset, p.stamp.inode);
  Put64(b + kPositionOffset, p.position);
  platform::EncodeFixed32(b + kDupeOffset, static_cast<uint32_t>(p.dupe_serial));
  platform::EncodeFixed32(b + kNetmailOffset, static_cast<uint32_t>(p.netmail_number));
  // The cap keeps a long name from running into the checksum field behind it.
  const size_t name_length = std::min(p.packet.size(), kNameSize);
  platform::EncodeFixed16(b + kNameLengthOffset, static_cast<uint16_t>(name_length));
  std::memcpy(b + kNameOffset, p.packet.data(), name_length);
  // Must stay the last step: it covers all 318 bytes before it, so a field set later would make
  // the slot invalid.
  platform::EncodeFixed32(b + kChecksumOffset, Checksum(b, kChecksumOffset));
  return slot;
}

std::optional<ResumePoint> DecodePoint(const char* b) {
  if (std::memcmp(b, kMagic, 4) != 0) return std::nullopt;
  if (platform::DecodeFixed32(b + kChecksumOffset) != Checksum(b, kChecksumOffset)) {
    return std::nullopt;
  }
  ResumePoint p;
  p.generation = platform::DecodeFixed32(b + kGenerationOffset);
  // Not stored in the slot: a point is about a packet that was there.
  p.stamp.exists = true;
  p.stamp.size = Get64(b + kSizeOffset);
  p.stamp.mtime_seconds = static_cast<int64_t>(Get64(b + kMtimeOffset));
  p.stamp.mtime_nanoseconds = platform::DecodeFixed32(b + kMtimeNsOffset);
  p.stamp.device = Get64(b + kDeviceOffset);
  p.stamp.inode = Get64(b + kInodeOffset);
  p.position = Get64(b + kPositionOffset);
  p.dupe_serial = platform::DecodeInt32(b + kDupeOffset);
  p.netmail_number = platform::DecodeInt32(b + kNetmailOffset);
  // Bounded again on reading, so the length field can never carry the copy past the name field.
  size_t name_length = std::min<size_t>(platform::DecodeFixed16(b + kNameLengthOffset), kNameSize);
  p.packet.assign(b + kNameOffset, name_length);
  return p;
}

// The position is checked against the current size, which equals the stored one by then; a
// position right at the end still counts as inside.
bool NamesPacket(const ResumePoint& point, const std::string& name,
                 const platform::FileStamp& stamp) {
  return point.packet == name && stamp.exists && point.stamp.size == stamp.size &&
         point.stamp.mtime_seconds == stamp.mtime_seconds &&
         point.stamp.mtime_nanoseconds == stamp.mtime_nanoseconds &&
         point.stamp.device == stamp.device && point.stamp.inode == stamp.inode &&
         point.position <= stamp.size;
}

std::optional<ResumePoint> ResumeFile::Read(bool* found) {
  frame::StepScope step(5250);
  if (found != nullptr) *found = false;
  if (!platform::PathExists(kResumeFileName)) return std::nullopt;
  platform::BinaryFile file(kResumeFileName, platform::BinaryFile::Mode::kRead);
  if (found != nullptr) *found = file.Length() > 0;
  std::optional<ResumePoint> newest;
  for (uint64_t at : {kSlotsAt, kSlotsAt + kSlotStride}) {
    char slot[kSlotSize];
    file.Seek(at);
    file.ReadZeroFill(slot, sizeof slot);
    std::optional<ResumePoint> p = DecodePoint(slot);
    // With slots 6 and 7 both valid, 7 wins; if 7 is torn, 6 is used, and its marks are still in
    // the other area.
    if (p && (!newest || p->generation > newest->generation)) newest = p;
  }
  if (newest) {
    file.Seek(MarksOf(newest->generation));
    for (int i = 0; i < kMarksPerPoint; ++i) {
      char m[kMarkSize];
      file.ReadZeroFill(m, sizeof m);
      // Marks are written without gaps, so the first foreign or torn one ends the list. The
      // generation test stops at leftovers from two generations back, whose checksums are still
      // good.
      if (platform::DecodeFixed32(m) != newest->generation ||
          platform::DecodeFixed32(m + 16) != Checksum(m, 16)) {
        break;
      }
      newest->marks.push_back(msgbase::BaseMark{static_cast<int>(platform::DecodeFixed32(m + 4)),
                                                platform::DecodeInt32(m + 8),
                                                platform::DecodeFixed32(m + 12)});
    }
  }
  file.Close();
  return newest;
}

// With kKeep, the point written next should carry on from the generation Read returned; one
// starting again from 0 would lose to the older, higher generation still in the file.
void ResumeFile::Open(Start start) {
  frame::StepScope step(5251);
  file_.Open(kResumeFileName, start == Start::kEmpty ? platform::BinaryFile::Mode::kCreate
                                                     : platform::BinaryFile::Mode::kReadWrite);
}

void ResumeFile::WritePoint(ResumePoint& point) {
  frame::StepScope step(5252);
  // Raised before the seek, since the new parity chooses the slot: 6 becomes 7 and goes to offset
  // 512.
  point.generation += 1;
  point.marks.clear();
  file_.Seek(kSlotsAt + (point.generation % 2) * kSlotStride);
  file_.Write(EncodePoint(point));
  file_.Flush();
}

bool ResumeFile::AddMark(ResumePoint& point, const msgbase::BaseMark& mark) {
  if (point.marks.size() >= static_cast<size_t>(kMarksPerPoint)) return false;
  frame::StepScope step(5253);
  // With generation 7 and 3 marks held, this is 6144 + 60 = 6204. After a resume the marks from
  // Read count too, so new ones follow them.
  file_.Seek(MarksOf(point.generation) + point.marks.size() * kMarkSize);
  // Buffered: the bases are ordered after this file, so the marks reach
  // the system, in one write, before anything written to their bases.
  const std::array<char, kMarkSize> bytes = EncodeMark(point.generation, mark);
  file_.Write(bytes.data(), bytes.size());
  point.marks.push_back(mark);
  return true;
}

void ResumeFile::Close() { file_.Close(); }

}  // namespace quasp::toss
