#include "bso/busy_flag.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bso/flow_names.h"
#include "frame/location_codes.h"
#include "platform/error.h"
#include "platform/system.h"

namespace quasp::bso {
namespace {

namespace fs = std::filesystem;

// What this program writes into a flag it holds, before its process id.
// The text of a flag this program holds: the run's line (its process and
// the boot it runs in).
std::string OwnFlagText() { return platform::OwnRunLine() + "\n"; }

// A flag of this program whose run ended without removing it: its process
// is gone, or the machine was started again since. Another program's flag
// is never one, nor one this process holds.
bool LeftByOwnRun(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char bytes[128] = {};
  const ssize_t got = ::read(fd, bytes, sizeof bytes - 1);
  ::close(fd);
  const std::optional<platform::RunOwner> owner =
      platform::RunOwnerOf(std::string_view(bytes, got > 0 ? static_cast<size_t>(got) : 0));
  return owner && platform::RunIsOver(*owner);
}

bool LeftBehind(const std::string& name, int32_t max_age_minutes) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  if (std::time(nullptr) - st.st_mtime > static_cast<time_t>(max_age_minutes) * 60) return true;
  return LeftByOwnRun(name);
}

void RemoveIfThere(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) platform::RaiseFileErrno(errno, name, name);
}

// The flags and flags in the making of one directory that runs of this
// program left.
void RemoveLeftFlagsIn(const fs::path& directory) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.find(".bsy");
    if (at == std::string::npos || !entry.is_regular_file(ec)) continue;
    // A flag in the making is named after its run's process.
    const std::string suffix = name.substr(at + 4);
    const bool making = suffix.size() > 1 && suffix[0] == '.' &&
                        suffix.find_first_not_of("0123456789", 1) == std::string::npos;
    const bool left = making ? platform::RunIsOver({std::atol(suffix.c_str() + 1), ""})
                             : suffix.empty() && LeftByOwnRun(entry.path().string());
    if (left) RemoveIfThere(entry.path().string());
  }
}

}  // namespace

BusyFlag::BusyFlag(std::string stem, int32_t max_age_minutes) : name_(BusyFlagName(stem)) {
  frame::StepScope step(6701);
  if (TryCreate()) return;
  if (!LeftBehind(name_, max_age_minutes)) return;
  step.Next(6702);
  RemoveIfThere(name_);
  TryCreate();
}

bool BusyFlag::TryCreate() {
  // Written whole under a name of its own and linked into place, so the
  // flag never exists without the text that says whose it is: a run killed
  // in between leaves no flag that could pass for another program's.
  const std::string making = name_ + "." + std::to_string(::getpid());
  const int fd = ::open(making.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) platform::RaiseFileErrno(errno, making, making);
  const std::string text = OwnFlagText();
  // Synced before the link: a flag that a power cut left must still say
  // whose it is.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(making.c_str());
    platform::RaiseFileErrno(write_error == 0 ? ENOSPC : write_error, making, making);
  }
  const bool linked = ::link(making.c_str(), name_.c_str()) == 0;
  const int link_error = errno;
  RemoveIfThere(making);
  if (!linked && link_error != EEXIST) platform::RaiseFileErrno(link_error, name_, name_);
  held_ = linked;
  return linked;
}

BusyFlag::~BusyFlag() {
  if (held_) ::unlink(name_.c_str());
}

void RemoveLeftFlags(const std::string& outbound_directory) {
  frame::StepScope step(6705);
  const fs::path outbound(outbound_directory);
  std::error_code ec;
  std::vector<fs::path> zones = {outbound};
  const std::string base = outbound.filename().string() + ".";
  for (const fs::directory_entry& entry : fs::directory_iterator(outbound.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == base.size() + 3 && name.compare(0, base.size(), base) == 0 &&
        entry.is_directory(ec)) {
      zones.push_back(entry.path());
    }
  }
  for (const fs::path& zone : zones) {
    RemoveLeftFlagsIn(zone);
    for (const fs::directory_entry& entry : fs::directory_iterator(zone, ec)) {
      if (entry.path().extension() == ".pnt" && entry.is_directory(ec))
        RemoveLeftFlagsIn(entry.path());
    }
  }
}

}  // namespace quasp::bso
