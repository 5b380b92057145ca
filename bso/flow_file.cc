#include "bso/flow_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "frame/location_codes.h"
#include "platform/error.h"

namespace quasp::bso {
namespace {

void Fail(const std::string& path) { platform::RaiseFileErrno(errno, path, path); }

// Whether the file open at `fd` is empty or ends in a line end.
bool EndsInLineEnd(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path);
  if (st.st_size == 0) return true;
  char last = 0;
  if (::pread(fd, &last, 1, st.st_size - 1) != 1) Fail(path);
  return last == '\n' || last == '\r';
}

}  // namespace

void AppendFlowLine(const std::string& path, std::string_view line) {
  frame::StepScope step(6703);
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0644);
  if (fd < 0) Fail(path);
  std::string text = EndsInLineEnd(fd, path) ? "" : "\n";
  text.append(line);
  text += '\n';
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) {
    const int err = written < 0 ? errno : ENOSPC;
    // A torn line would name a file that is not there: cut it off again.
    struct stat st {};
    if (written > 0 && ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size - written) != 0) {
      // Nothing more to do: the error below is reported either way.
    }
    ::close(fd);
    errno = err;
    Fail(path);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    Fail(path);
  }
  ::close(fd);
  // A new flow file's name is as durable as its line.
  const std::string directory = path.substr(0, path.find_last_of('/') + 1);
  const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool AppendFlowLineOnce(const std::string& path, std::string_view line) {
  if (FlowHoldsLine(path, line)) return false;
  AppendFlowLine(path, line);
  return true;
}

bool FlowHoldsLine(const std::string& path, std::string_view line) {
  frame::StepScope step(6704);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  while (std::getline(in, text)) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text == line) return true;
  }
  return false;
}

}  // namespace quasp::bso
