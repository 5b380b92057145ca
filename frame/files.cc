// Directory search and the file helpers: paths of directory settings, as
// shown, made, renamed and copied.
#include "frame/files.h"

#include <algorithm>
#include <vector>

#include "frame/console.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "platform/binary_file.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::frame {

bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from passing for
    // control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}
namespace {

constexpr size_t kCopyChunk = 8192;

}  // namespace

std::vector<platform::FoundFile> FindFiles(std::string_view pattern, int mask) {
  return platform::FindMatching(pattern, mask);
}

std::optional<platform::FoundFile> FindFile(std::string_view pattern, int mask) {
  std::vector<platform::FoundFile> found = platform::FindMatching(pattern, mask);
  if (found.empty()) return std::nullopt;
  return found.front();
}

bool FileExists(std::string_view pattern, int mask) { return FindFile(pattern, mask).has_value(); }

void DeleteIfExists(const std::string& name) {
  StepScope step(1401);
  if (FileExists(name, platform::kAttrFiles)) platform::DeleteFile(name);
}

void MakeEmptyFile(const std::string& name) {
  StepScope step(1402);
  platform::BinaryFile file(name, platform::BinaryFile::Mode::kCreate);
  file.Close();
}

std::string DirPath(std::string_view path) {
  std::string out = platform::IsHostForm(path) ? std::string(path) : UpperCase(path);
  // Trailing slashes go so that the backslash added below is the only separator: "/var/mail//"
  // becomes "/var/mail" and then "/var/mail\". The size test keeps the root's own slash.
  if (platform::IsHostForm(out)) {
    while (out.size() > 1 && out.back() == '/') out.pop_back();
  }
  // An empty setting stays empty; a lone backslash would name the root directory instead.
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

std::string ShownPath(std::string_view path) {
  if (!platform::IsHostForm(path)) return std::string(path);
  // Abort lines and error reports are built from this text, so a name that cannot be resolved must
  // not raise a second error here.
  try {
    return platform::HostPath(path);
  } catch (const platform::RuntimeError&) {
    return std::string(path);  // a name the system could not take; shown as it is
  }
}

std::string StripSlash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

void EnsureDirectory(const std::string& path) {
  StepScope step(1403);
  const std::string name = StripSlash(path);
  // A drive or the host root has no entry of its own to find, but exists.
  if (name.empty() || FileExists(name, platform::kAttrDirectories) || platform::PathExists(name)) {
    return;
  }
  // Logged before the attempt, so the line is there even when a missing parent makes the creation
  // fail.
  LogLine("Creating " + ShownPath(path));
  step.Next(1404);
  platform::MakeDirectory(name);
}

void RenameIn(const std::string& directory, const std::string& old_name,
              const std::string& new_name) {
  StepScope step(1405);
  const std::string dir = DirPath(directory);
  platform::RenameFile(dir + old_name, dir + new_name);
}

void CopyFile(const std::string& source, const std::string& destination,
              const std::function<void(size_t)>& on_chunk) {
  StepScope step(1406);
  // Checked before the destination is touched, so a missing source leaves an old copy in place.
  if (!FileExists(source, platform::kAttrFiles)) {
    LogAbortLine("Copy function: input file " + ShownPath(source) + " not found.");
    throw platform::ProgramEnd{1};
  }
  step.Next(1407);
  // Opened before the old destination is deleted, so a source that cannot be opened does not cost
  // the old copy.
  platform::BinaryFile in(source, platform::BinaryFile::Mode::kRead);
  DeleteIfExists(destination);
  step.Next(1408);
  platform::BinaryFile out(destination, platform::BinaryFile::Mode::kCreate);
  const uint64_t length = in.Length();
  std::vector<char> buffer(kCopyChunk);
  step.Next(1409);
  // 16484 bytes go as 8192, 8192 and 100. An empty source skips the loop, which leaves an empty
  // destination and makes no on_chunk call.
  for (uint64_t copied = 0; copied < length;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - copied, kCopyChunk));
    in.ReadExact(buffer.data(), chunk);
    out.Write(buffer.data(), chunk);
    copied += chunk;
    // Called after the write, so the sizes heard add up to bytes already handed to the output.
    if (on_chunk) on_chunk(chunk);
  }
  step.Next(1410);
  out.Close();
  in.Close();
}

}  // namespace quasp::frame
