// A tiny program for the power-cut sweep's own tests: it makes the file
// changes its arguments name, in order, so that a test can cut the power
// after any of its syncs and compare what is left with what a disk keeps.
//   write:PATH:TEXT   PATH holds TEXT (created or truncated)
//   append:PATH:TEXT  TEXT added at PATH's end
//   truncate:PATH:N   PATH cut to N bytes
//   rename:FROM:TO  unlink:PATH  mkdir:PATH  rmdir:PATH
//   fsync:PATH        fsync of the file or directory PATH
//   syncfs:PATH       syncfs of PATH's file system
//   sh:COMMAND        COMMAND run by /bin/sh, waited for
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Fail(const std::string& op) {
  std::perror(op.c_str());
  return false;
}

bool WriteText(const std::string& path, const std::string& text, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0666);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

bool Sync(const std::string& path, bool whole_file_system) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = (whole_file_system ? syncfs(fd) : fsync(fd)) == 0;
  close(fd);
  return ok;
}

bool Step(const std::string& op) {
  const size_t colon = op.find(':');
  const std::string verb = op.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : op.substr(colon + 1);
  const size_t second = rest.find(':');
  const std::string a = rest.substr(0, second);
  const std::string b = second == std::string::npos ? "" : rest.substr(second + 1);
  if (verb == "write") return WriteText(a, b, O_TRUNC);
  if (verb == "append") return WriteText(a, b, O_APPEND);
  if (verb == "truncate") return truncate(a.c_str(), std::atol(b.c_str())) == 0;
  if (verb == "rename") return rename(a.c_str(), b.c_str()) == 0;
  if (verb == "unlink") return unlink(a.c_str()) == 0;
  if (verb == "mkdir") return mkdir(a.c_str(), 0777) == 0;
  if (verb == "rmdir") return rmdir(a.c_str()) == 0;
  if (verb == "fsync") return Sync(a, false);
  if (verb == "syncfs") return Sync(a, true);
  if (verb == "sh") {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", rest.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!Step(argv[i])) return Fail(argv[i]) ? 0 : 1;
  }
  return 0;
}
