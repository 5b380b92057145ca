/*
 * Turns a packing note into bytes and back, and keeps it as a single file in the working
 * directory. The encoder puts a hash behind the fields, and the decoder reads no field until that
 * hash matches. A caller of ReadPackingNote gets the same empty result for a missing note as for a
 * damaged one.
 */
#include "scan/packing_note.h"

#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::scan {
namespace {

// Everything before the names: 58 header bytes, 4 for the length and 1 for is_new, 63 in all.
constexpr size_t kFixedSize = fido::kPacketHeaderSize + 5;
constexpr size_t kChecksumSize = 4;

}  // namespace

std::string EncodePackingNote(const PackingNote& note) {
  char header[fido::kPacketHeaderSize];
  fido::EncodePacketHeader(note.header, header);
  std::string bytes(header, sizeof header);
  platform::PutFixed32(&bytes, note.length_before);
  bytes.push_back(note.is_new ? 1 : 0);
  bytes += note.packet + '\0' + note.bundle + '\0';
  // The hash is taken before PutFixed32 appends it, so it does not cover itself.
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

std::optional<PackingNote> DecodePackingNote(const std::string& whole) {
  // Also keeps the subtraction on the next line from wrapping below zero.
  if (whole.size() < kFixedSize + kChecksumSize) return std::nullopt;
  const std::string bytes = whole.substr(0, whole.size() - kChecksumSize);
  if (platform::DecodeFixed32(whole.data() + bytes.size()) != platform::Fnv1a32(bytes)) {
    return std::nullopt;
  }
  const size_t packet_end = bytes.find('\0', kFixedSize);
  if (packet_end == std::string::npos) return std::nullopt;
  const size_t bundle_end = bytes.find('\0', packet_end + 1);
  // The second NUL must be the last byte before the hash. With two 12-character names the NULs are
  // at 75 and 88, and 89 bytes precede the hash. If there is no second NUL, npos + 1 wraps to 0
  // and is refused too.
  if (bundle_end + 1 != bytes.size()) return std::nullopt;
  PackingNote note;
  note.header = fido::DecodePacketHeader(platform::FixedSpan<fido::kPacketHeaderSize>(bytes));
  note.length_before = platform::DecodeFixed32(bytes.data() + fido::kPacketHeaderSize);
  note.is_new = bytes[fido::kPacketHeaderSize + 4] != 0;
  note.packet = bytes.substr(kFixedSize, packet_end - kFixedSize);
  note.bundle = bytes.substr(packet_end + 1, bundle_end - packet_end - 1);
  if (!frame::IsBareFileName(note.packet) || !frame::IsBareFileName(note.bundle))
    return std::nullopt;
  return note;
}

void WritePackingNote(const PackingNote& note) {
  frame::StepScope step(6414);
  platform::ReplaceWholeFile(kPackingNoteName, EncodePackingNote(note));
}

std::optional<PackingNote> ReadPackingNote() {
  frame::StepScope step(6415);
  if (!platform::PathExists(kPackingNoteName)) return std::nullopt;
  platform::BinaryFile file(kPackingNoteName, platform::BinaryFile::Mode::kRead);
  return DecodePackingNote(file.ReadString(file.Length()));
}

void DeletePackingNote() {
  frame::StepScope step(6418);
  if (platform::PathExists(kPackingNoteName)) platform::DeleteFile(kPackingNoteName);
}

}  // namespace quasp::scan
