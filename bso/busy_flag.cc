#include "bso/busy_flag.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "bso/flow_names.h"
#include "frame/location_codes.h"
#include "platform/error.h"

namespace quasp::bso {
namespace {

// What this program writes into a flag it holds, before its process id.
constexpr std::string_view kOwnMark = "quasp ";

// The process id a flag of this program names, 0 for another program's.
pid_t OwnFlagProcess(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= static_cast<ssize_t>(kOwnMark.size()) ||
      std::string_view(text, kOwnMark.size()) != kOwnMark) {
    return 0;
  }
  return static_cast<pid_t>(std::atol(text + kOwnMark.size()));
}

bool LeftBehind(const std::string& name, int32_t max_age_minutes) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  if (std::time(nullptr) - st.st_mtime > static_cast<time_t>(max_age_minutes) * 60) return true;
  const pid_t owner = OwnFlagProcess(name);
  return owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

BusyFlag::BusyFlag(std::string stem, int32_t max_age_minutes)
    : name_(BusyFlagName(stem)) {
  frame::StepScope step(6701);
  if (TryCreate()) return;
  if (!LeftBehind(name_, max_age_minutes)) return;
  step.Next(6702);
  if (::unlink(name_.c_str()) != 0 && errno != ENOENT) {
    platform::RaiseFileErrno(errno, name_, name_);
  }
  TryCreate();
}

bool BusyFlag::TryCreate() {
  const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    platform::RaiseFileErrno(errno, name_, name_);
  }
  const std::string text = std::string(kOwnMark) + std::to_string(::getpid()) + "\n";
  // The flag's existence is what counts; its text only names the holder.
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
  held_ = true;
  return true;
}

BusyFlag::~BusyFlag() {
  if (held_) ::unlink(name_.c_str());
}

}  // namespace quasp::bso
