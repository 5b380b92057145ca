#include "toss/bundle_unpack.h"

#include <vector>

#include "config/settings.h"
#include "external/external_program.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/file_system.h"

namespace quasp::toss {
namespace {

// BUNDLE.QSP: one letter, U while the unpacker runs, M once its output is
// complete and being moved; then the bundle's name and CR LF. A state cut
// short (by a full disk) counts as U: nothing was moved before M was whole.
constexpr char kUnpacking = 'U';
constexpr char kMoving = 'M';

std::string Staging() { return config::Cfg().temp + kStagingName + "\\"; }

void WriteState(char phase, const std::string& bundle) {
  platform::BinaryFile file(kUnpackFileName, platform::BinaryFile::Mode::kCreate);
  file.Write(std::string(1, phase) + bundle + "\r\n");
  file.Close();
}

std::vector<platform::FoundFile> StagedFiles() {
  return platform::FindMatching(Staging() + "*.*", platform::kAttrFiles);
}

void ClearStaging() {
  for (const platform::FoundFile& f : StagedFiles()) platform::DeleteFile(Staging() + f.name);
}

// A name in TEMP that no file has: the staged name, or one with its last
// character before the extension changed.
std::string FreeNameInTemp(const std::string& name) {
  const std::string& temp = config::Cfg().temp;
  if (!platform::PathExists(temp + name)) return name;
  size_t dot = name.rfind('.');
  size_t at = (dot == std::string::npos || dot == 0 ? name.size() : dot) - 1;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string other = name;
  for (char c : std::string_view(kDigits)) {
    other[at] = c;
    if (!platform::PathExists(temp + other)) return other;
  }
  return name;  // the rename reports the clash
}

void MoveStagedIntoTemp(const std::string& bundle) {
  frame::StepScope step(5440);
  for (const platform::FoundFile& f : StagedFiles()) {
    platform::RenameFile(Staging() + f.name, config::Cfg().temp + FreeNameInTemp(f.name));
  }
  const std::string path = config::Cfg().inbound + bundle;
  if (platform::PathExists(path)) platform::DeleteFile(path);
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace

bool UnpackIntoTemp(const std::string& bundle) {
  const config::Settings& cfg = config::Cfg();
  frame::StepScope step(5441);
  if (!platform::PathExists(Staging())) platform::MakeDirectory(config::Cfg().temp + kStagingName);
  ClearStaging();
  WriteState(kUnpacking, bundle);
  external::RunExternal("UNPACK", external::UnpackCommand(cfg.unpack, cfg.inbound + bundle, Staging()));

  step.Next(5404);
  bool packets = false;
  for (const platform::FoundFile& f : StagedFiles()) {
    packets = packets || platform::WildcardMatch("*.PKT", f.name);
  }
  if (!packets) {
    ClearStaging();
    platform::DeleteFile(kUnpackFileName);
    return false;
  }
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
  ClearStaging();
  platform::DeleteFile(kUnpackFileName);
}

}  // namespace quasp::toss
