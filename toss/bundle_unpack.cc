#include "toss/bundle_unpack.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <vector>

#include "config/settings.h"
#include "external/external_program.h"
#include "frame/location_codes.h"
#include "node/node.h"
#include "platform/binary_file.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::toss {
namespace {

namespace fs = std::filesystem;

// BUNDLE.QSP: one letter, U while the unpacker runs, M once its output is
// complete and being moved; then the bundle's name and CR LF. A state cut
// short (by a full disk) counts as U: nothing was moved before M was whole.
constexpr char kUnpacking = 'U';
constexpr char kMoving = 'M';

std::string Staging(const std::string& temp) { return temp + kStagingName + "\\"; }

// The staging directory and TEMP as host paths. The members' names come from
// the bundle's sender: they are used only as names inside these directories
// (a "\\" or ".." in one stays part of the name), never resolved as paths.
fs::path HostStaging(const std::string& temp) {
  return fs::path(platform::HostPath(temp)) / kStagingName;
}
fs::path HostTemp(const std::string& temp) { return fs::path(platform::HostPath(temp)); }

void WriteState(char phase, const std::string& bundle) {
  platform::BinaryFile file(kUnpackFileName, platform::BinaryFile::Mode::kCreate);
  file.Write(std::string(1, phase) + bundle + "\r\n");
  // Once the output is to be moved, a restart must find it so: the bundle
  // may be gone by then.
  if (phase == kMoving) file.Sync();
  file.Close();
  if (phase == kMoving) platform::SyncDirectoryOf(kUnpackFileName);
}

std::vector<fs::path> StagedEntries(const std::string& temp) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HostStaging(temp), ec)) entries.push_back(e.path());
  return entries;
}

bool IsPacketName(const fs::path& entry) {
  return platform::WildcardMatch("*.PKT", entry.filename().string());
}

// The *.PKT entries an unpacker that keeps the members' directories (unzip
// without -j) wrote below the staging directory's own: every one that is no
// directory, found without following a symbolic link to a directory, so
// nothing outside the staging directory is reached. Its name is checked in
// TEMP like any other.
std::vector<fs::path> NestedPackets(const std::string& temp) {
  std::vector<fs::path> packets;
  std::error_code ec;
  fs::recursive_directory_iterator it(HostStaging(temp),
                                      fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() == 0) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (!status_ec && !fs::is_directory(status) && IsPacketName(it->path())) {
      packets.push_back(it->path());
    }
  }
  return packets;
}

// Whether a staged directory holds anything but directories: what a bundle
// brought besides its packets goes to TEMP for the sysop, as its files at
// the top do; the empty tree left once its packets came out does not.
bool HoldsFiles(const fs::path& dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    if (!fs::is_directory(it->symlink_status(status_ec))) return true;
  }
  return ec.value() != 0;  // what cannot be looked into is kept
}

void RemoveStaging(const std::string& temp) {
  std::error_code ec;
  fs::remove_all(HostStaging(temp), ec);  // links inside go, never what they point at
}

// The names tried in TEMP for a staged `name`: itself, then with its last
// character before the extension changed, then with a numbered stem.
std::string CandidateName(const std::string& name, int attempt) {
  if (attempt == 0) return name;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int kVariants = sizeof kDigits - 1;
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  if (attempt <= kVariants) {
    std::string other = name;
    other[(has_ext ? dot : name.size()) - 1] = kDigits[attempt - 1];
    return other;
  }
  std::string digits = std::to_string(attempt - kVariants);
  digits.insert(0, digits.size() < 6 ? 6 - digits.size() : 0, '0');
  return "UP" + digits + (has_ext ? name.substr(dot) : std::string());
}

// Moves a staged entry into TEMP under a name no entry there has: never
// over one, so two members of one name (in two directories of the bundle)
// both arrive.
void MoveIntoTemp(const std::string& temp, const fs::path& entry) {
  const std::string name = entry.filename().string();
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = CandidateName(name, attempt);
    const fs::path target = HostTemp(temp) / candidate;
    if (renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    if (errno != EEXIST) {
      platform::RaiseFileErrno(errno, temp + kStagingName, target.string());
    }
  }
}

// The staged files are on disk already (see UnpackIntoTemp); their new names
// in TEMP are made so before the bundle goes, and the bundle's deletion before
// the state that would have it unpacked again. Packets below a directory come
// up to TEMP first, then the staging directory's own entries follow as they
// are; a run stopped in between moves the rest.
void MoveStagedIntoTemp(const config::Settings& cfg, const std::string& bundle) {
  frame::StepScope step(5440);
  const std::string& temp = cfg.temp;
  bool moved = false;
  std::set<fs::path> left;  // the directories entries were moved out of
  for (const fs::path& entry : NestedPackets(temp)) {
    MoveIntoTemp(temp, entry);
    left.insert(entry.parent_path());
    moved = true;
  }
  for (const fs::path& entry : StagedEntries(temp)) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(entry, ec)) && !IsPacketName(entry) &&
        !HoldsFiles(entry)) {
      continue;
    }
    MoveIntoTemp(temp, entry);
    left.insert(entry.parent_path());
    moved = true;
  }
  // TEMP is synced through a name of the node's own: a member's name may
  // hold a backslash that the path resolver would take for a directory.
  if (moved) platform::SyncDirectoryOf(cfg.temp + kStagingName);
  // A rename is on disk only once both its directories are.
  for (const fs::path& dir : left)
    platform::SyncHostDirectory(dir.string(), cfg.temp + kStagingName);
  RemoveStaging(temp);
  const std::string path = cfg.inbound + bundle;
  if (platform::PathExists(path)) {
    platform::DeleteFile(path);
    platform::SyncDirectoryOf(path);
  }
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace

bool UnpackIntoTemp(node::Node& node, const std::string& bundle) {
  const config::Settings& cfg = node.settings;
  const std::string& temp = cfg.temp;
  frame::StepScope step(5441);
  RemoveStaging(temp);
  platform::MakeDirectory(temp + kStagingName);
  WriteState(kUnpacking, bundle);
  const int status = external::RunExternal(
      "UNPACK", external::UnpackCommand(cfg.unpack, cfg.inbound + bundle, Staging(temp)),
      cfg.external_timeout, node.swap_tables());

  step.Next(5404);
  bool packets = !NestedPackets(temp).empty();
  for (const fs::path& entry : StagedEntries(temp)) packets = packets || IsPacketName(entry);
  // An unpacker stopped at its time limit may have written only some of the
  // bundle: what it wrote goes, and the bundle stays whole for a later run.
  if (!packets || status == platform::kCommandStopped) {
    RemoveStaging(temp);
    platform::DeleteFile(kUnpackFileName);
    return false;
  }
  // What the unpacker wrote is on disk before anything says the bundle is
  // done with: it wrote through the system's cache, and a power cut would
  // otherwise take the packets after their bundle was deleted.
  platform::SyncFileSystemOf(Staging(temp));
  WriteState(kMoving, bundle);
  MoveStagedIntoTemp(cfg, bundle);
  return true;
}

void RecoverInterruptedUnpack(const config::Settings& cfg) {
  const std::string& temp = cfg.temp;
  frame::StepScope step(5442);
  if (!platform::PathExists(kUnpackFileName)) return;
  platform::BinaryFile file(kUnpackFileName, platform::BinaryFile::Mode::kRead);
  std::string state = file.ReadString(file.Length());
  file.Close();
  if (state.size() > 3 && state[0] == kMoving && state.compare(state.size() - 2, 2, "\r\n") == 0) {
    MoveStagedIntoTemp(cfg, state.substr(1, state.size() - 3));
    return;
  }
  RemoveStaging(temp);
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace quasp::toss
