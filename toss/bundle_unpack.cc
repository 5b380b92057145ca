#include "toss/bundle_unpack.h"

#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "config/settings.h"
#include "external/external_program.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::toss {
namespace {

namespace fs = std::filesystem;

// BUNDLE.QSP: one letter, U while the unpacker runs, M once its output is
// complete and being moved; then the bundle's name and CR LF. A state cut
// short (by a full disk) counts as U: nothing was moved before M was whole.
constexpr char kUnpacking = 'U';
constexpr char kMoving = 'M';

std::string Staging() { return config::Cfg().temp + kStagingName + "\\"; }

// The staging directory and TEMP as host paths. The members' names come from
// the bundle's sender: they are used only as names inside these directories
// (a "\\" or ".." in one stays part of the name), never resolved as paths.
fs::path HostStaging() { return fs::path(platform::HostPath(config::Cfg().temp)) / kStagingName; }
fs::path HostTemp() { return fs::path(platform::HostPath(config::Cfg().temp)); }

void WriteState(char phase, const std::string& bundle) {
  platform::BinaryFile file(kUnpackFileName, platform::BinaryFile::Mode::kCreate);
  file.Write(std::string(1, phase) + bundle + "\r\n");
  // Once the output is to be moved, a restart must find it so: the bundle
  // may be gone by then.
  if (phase == kMoving) file.Sync();
  file.Close();
  if (phase == kMoving) platform::SyncDirectoryOf(kUnpackFileName);
}

std::vector<fs::path> StagedEntries() {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HostStaging(), ec)) entries.push_back(e.path());
  return entries;
}

void RemoveStaging() {
  std::error_code ec;
  fs::remove_all(HostStaging(), ec);  // links inside go, never what they point at
}

// A name in TEMP that no entry has: the staged one, or one with its last
// character before the extension changed.
std::string FreeNameInTemp(const std::string& name) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(HostTemp() / name, ec))) return name;
  size_t dot = name.rfind('.');
  size_t at = (dot == std::string::npos || dot == 0 ? name.size() : dot) - 1;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string other = name;
  for (char c : std::string_view(kDigits)) {
    other[at] = c;
    if (!fs::exists(fs::symlink_status(HostTemp() / other, ec))) return other;
  }
  return name;  // the rename reports the clash
}

// The staged files are on disk already (see UnpackIntoTemp); their new names
// in TEMP are made so before the bundle goes, and the bundle's deletion before
// the state that would have it unpacked again.
void MoveStagedIntoTemp(const std::string& bundle) {
  frame::StepScope step(5440);
  const config::Settings& cfg = config::Cfg();
  std::string moved;
  for (const fs::path& entry : StagedEntries()) {
    moved = FreeNameInTemp(entry.filename().string());
    const fs::path target = HostTemp() / moved;
    if (rename(entry.c_str(), target.c_str()) != 0) {
      platform::RaiseFileErrno(errno, cfg.temp + kStagingName, target.string());
    }
  }
  if (!moved.empty()) platform::SyncDirectoryOf(cfg.temp + moved);
  RemoveStaging();
  const std::string path = cfg.inbound + bundle;
  if (platform::PathExists(path)) {
    platform::DeleteFile(path);
    platform::SyncDirectoryOf(path);
  }
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace

bool UnpackIntoTemp(const std::string& bundle) {
  const config::Settings& cfg = config::Cfg();
  frame::StepScope step(5441);
  RemoveStaging();
  platform::MakeDirectory(config::Cfg().temp + kStagingName);
  WriteState(kUnpacking, bundle);
  external::RunExternal("UNPACK", external::UnpackCommand(cfg.unpack, cfg.inbound + bundle, Staging()));

  step.Next(5404);
  bool packets = false;
  for (const fs::path& entry : StagedEntries()) {
    packets = packets || platform::WildcardMatch("*.PKT", entry.filename().string());
  }
  if (!packets) {
    RemoveStaging();
    platform::DeleteFile(kUnpackFileName);
    return false;
  }
  // What the unpacker wrote is on disk before anything says the bundle is
  // done with: it wrote through the system's cache, and a power cut would
  // otherwise take the packets after their bundle was deleted.
  platform::SyncFileSystemOf(Staging());
  WriteState(kMoving, bundle);
  MoveStagedIntoTemp(bundle);
  return true;
}

void RecoverInterruptedUnpack() {
  frame::StepScope step(5442);
  if (!platform::PathExists(kUnpackFileName)) return;
  platform::BinaryFile file(kUnpackFileName, platform::BinaryFile::Mode::kRead);
  std::string state = file.ReadString(file.Length());
  file.Close();
  if (state.size() > 3 && state[0] == kMoving && state.compare(state.size() - 2, 2, "\r\n") == 0) {
    MoveStagedIntoTemp(state.substr(1, state.size() - 3));
    return;
  }
  RemoveStaging();
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace quasp::toss
