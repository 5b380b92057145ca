#include "scan/bundle_members.h"

#include <cstdint>

#include "frame/location_codes.h"
#include "frame/text.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::scan {
namespace {

// ZIP: the end-of-central-directory record, at most a 64 KB comment before
// the end, names the central directory; each of its headers names a member.
constexpr uint32_t kZipEndSignature = 0x06054b50;
constexpr uint32_t kZipCentralSignature = 0x02014b50;
constexpr size_t kZipEndSize = 22;
constexpr size_t kZipCentralSize = 46;
constexpr size_t kZipMaxComment = 0xFFFF;

// ARC: each member begins with 0x1A, its method (0 ends the archive), a
// 13-byte NUL-ended name and its stored length; method 1 headers lack the
// original length that later methods carry.
constexpr char kArcMark = 0x1A;
constexpr size_t kArcNameSize = 13;
constexpr size_t kArcHeaderSize = 29;
constexpr size_t kArcOldHeaderSize = 25;

uint16_t Word(std::string_view b, size_t at) { return platform::DecodeFixed16(&b[at]); }
uint32_t Long(std::string_view b, size_t at) { return platform::DecodeFixed32(&b[at]); }

std::optional<std::vector<std::string>> ZipMembers(std::string_view b) {
  if (b.size() < kZipEndSize) return {};
  const size_t lowest = b.size() - kZipEndSize - std::min(kZipMaxComment, b.size() - kZipEndSize);
  for (size_t end = b.size() - kZipEndSize + 1; end-- > lowest;) {
    if (Long(b, end) != kZipEndSignature) continue;
    const size_t entries = Word(b, end + 10);
    const size_t directory = Long(b, end + 16);
    std::vector<std::string> names;
    size_t at = directory;
    for (size_t i = 0; i < entries; ++i) {
      if (at > end || end - at < kZipCentralSize || Long(b, at) != kZipCentralSignature) return {};
      const size_t name_length = Word(b, at + 28);
      const size_t rest = name_length + Word(b, at + 30) + Word(b, at + 32);
      if (end - at - kZipCentralSize < rest) return {};
      names.emplace_back(b.substr(at + kZipCentralSize, name_length));
      at += kZipCentralSize + rest;
    }
    return names;
  }
  return {};
}

std::optional<std::vector<std::string>> ArcMembers(std::string_view b) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at + 2 <= b.size() && b[at] == kArcMark) {
    const uint8_t method = static_cast<uint8_t>(b[at + 1]);
    if (method == 0) return names;
    const size_t header = method == 1 ? kArcOldHeaderSize : kArcHeaderSize;
    if (b.size() - at < header) return {};
    const std::string_view field = b.substr(at + 2, kArcNameSize);
    names.emplace_back(field.substr(0, std::min(field.find('\0'), field.size())));
    const uint64_t stored = Long(b, at + 2 + kArcNameSize);
    if (stored > b.size() - at - header) return {};
    at += header + static_cast<size_t>(stored);
  }
  return {};
}

}  // namespace

std::optional<std::vector<std::string>> ArchiveMemberNames(std::string_view archive) {
  if (archive.size() >= 4 && Long(archive, 0) == 0x04034b50) return ZipMembers(archive);
  if (!archive.empty() && archive[0] == kArcMark) return ArcMembers(archive);
  // An archive of no member at all is a ZIP of its end record alone.
  if (archive.size() == kZipEndSize) return ZipMembers(archive);
  return {};
}

std::set<std::string> BundleMemberNames(const std::string& dos_name) {
  frame::StepScope step(6419);
  std::set<std::string> upper;
  if (!platform::PathExists(dos_name)) return upper;
  platform::BinaryFile file(dos_name, platform::BinaryFile::Mode::kRead);
  const std::string bytes = file.ReadString(file.Length());
  file.Close();
  for (const std::string& name : ArchiveMemberNames(bytes).value_or(std::vector<std::string>{})) {
    upper.insert(frame::UpperCase(name));
  }
  return upper;
}

}  // namespace quasp::scan
