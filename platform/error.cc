// The run-time error type, the location code in force and the mapping from
// host errno values to the DOS-style numbers the error handler reports.
#include "platform/error.h"

#include "platform/dos_path.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace quasp::platform {
namespace {

int current_step = 0;

std::string Describe(int number, const std::string& file, int location) {
  std::string text =
      "Runtime error #" + std::to_string(number) + ", source code line " + std::to_string(location);
  if (!file.empty()) text += " (" + file + ")";
  return text;
}

}  // namespace

RuntimeError::RuntimeError(int number, std::string file, int location, std::string reason)
    : std::runtime_error(Describe(number, file, location)),
      number_(number),
      file_(std::move(file)),
      location_(location),
      reason_(std::move(reason)) {}

void Step(int code) { current_step = code; }

int CurrentStep() { return current_step; }

void Raise(int number, const std::string& file, const std::string& reason) {
  throw RuntimeError(number, file, current_step, reason);
}

int ErrnoToDos(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    // DOS refuses to create or rename onto a name that is taken with a
    // path/file access error.
    case EEXIST:
    case ENOTEMPTY:
      return kPathFileAccess;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return kFileLocked;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kDeviceIoError;
  }
}

void RaiseErrno(int err, const std::string& file) {
  Raise(ErrnoToDos(err), file, std::strerror(err));
}

void RaiseFileErrno(int err, const std::string& file, const std::string& host_path) {
  if (err == ENOENT) {
    // Linux says ENOENT for a missing directory on the way as well; DOS
    // tells the two apart, and the sysop needs to know which it was.
    struct stat st;
    std::string parent = HostParentDirectory(host_path);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Raise(kPathNotFound, file, std::strerror(err));
    }
  }
  RaiseErrno(err, file);
}

}  // namespace quasp::platform
