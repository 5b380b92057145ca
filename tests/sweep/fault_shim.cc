// A fault injector loaded with LD_PRELOAD into one quasp run. It counts the
// calls that change files (writes to regular files, renames, unlinks,
// truncations, syncs, creating opens, mkdir) and, by QUASP_FAULT_MODE:
//   count   writes the number of calls to the file QUASP_FAULT_REPORT at exit
//           (with QUASP_FAULT_TRACE, one line per call: number, call, target)
//   kill    SIGKILL just before call number QUASP_FAULT_AT
//   enospc  from call QUASP_FAULT_AT on, writes that need new space fail with
//           ENOSPC (the first of them after writing half its bytes, as a
//           filling disk does); a write within a file's length still works
// Programs that quasp starts (the unpacker) run without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

enum Mode { kOff, kCount, kKill, kEnospc };

Mode g_mode = kOff;
long g_at = 0;
long g_calls = 0;
int g_trace = -1;
char g_report[4096];

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void RawWrite(int fd, const char* text) {
  syscall(SYS_write, fd, text, strlen(text));
}

void Trace(const char* call, const char* target) {
  if (g_trace < 0) return;
  char line[4400];
  snprintf(line, sizeof line, "%ld %s %s\n", g_calls, call, target ? target : "");
  RawWrite(g_trace, line);
}

void TraceFd(const char* call, int fd) {
  if (g_trace < 0) return;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  target[n > 0 ? n : 0] = '\0';
  Trace(call, target);
}

bool IsRegular(int fd, off_t* size = nullptr) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = st.st_size;
  return true;
}

// Counts one call; false when it must fail with ENOSPC. `half` is set for
// the first failing write, which then writes half its bytes.
bool Pass(bool is_write, bool* half = nullptr) {
  if (g_mode == kOff) return true;
  ++g_calls;
  if (g_mode == kKill && g_calls == g_at) {
    syscall(SYS_kill, getpid(), SIGKILL);
  }
  if (g_mode == kEnospc && is_write && g_calls >= g_at) {
    static bool first = true;
    if (half != nullptr && first) *half = true;
    first = false;
    return half != nullptr && *half;
  }
  return true;
}

__attribute__((constructor)) void Start() {
  const char* mode = getenv("QUASP_FAULT_MODE");
  const char* at = getenv("QUASP_FAULT_AT");
  const char* report = getenv("QUASP_FAULT_REPORT");
  const char* trace = getenv("QUASP_FAULT_TRACE");
  if (mode == nullptr) return;
  if (strcmp(mode, "count") == 0) g_mode = kCount;
  if (strcmp(mode, "kill") == 0) g_mode = kKill;
  if (strcmp(mode, "enospc") == 0) g_mode = kEnospc;
  g_at = at ? atol(at) : 0;
  if (report) snprintf(g_report, sizeof g_report, "%s", report);
  if (trace) {
    g_trace = static_cast<int>(syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  }
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void Finish() {
  if (g_mode == kOff || g_report[0] == '\0') return;
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, g_report, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (fd < 0) return;
  char text[32];
  snprintf(text, sizeof text, "%ld\n", g_calls);
  RawWrite(fd, text);
  close(fd);
}

// For a write of `*n` bytes to `fd`: false when it must fail with ENOSPC;
// `*n` is halved for the first failing write.
// `at` is the write's offset, -1 for the file position.
bool GateWrite(int fd, size_t* n, const char* call, off_t at = -1) {
  off_t size = 0;
  if (g_mode == kOff || !IsRegular(fd, &size)) return true;
  if (at < 0) {
    at = (fcntl(fd, F_GETFL) & O_APPEND) ? size : lseek(fd, 0, SEEK_CUR);
  }
  if (static_cast<off_t>(at + *n) <= size) {  // no new space needed
    Pass(false);
    TraceFd(call, fd);
    return true;
  }
  bool half = false;
  bool pass = Pass(true, &half);
  TraceFd(call, fd);
  if (half && *n > 1) {
    *n /= 2;
    return true;
  }
  if (!pass) errno = ENOSPC;
  return pass;
}

void GatePath(const char* call, const char* path) {
  if (g_mode == kOff) return;
  Pass(false);
  Trace(call, path);
}

void GateFd(const char* call, int fd) {
  if (g_mode == kOff) return;
  Pass(false);
  TraceFd(call, fd);
}

bool CreatingOpen(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

#define REAL(name, type) static auto real = Real<type>(name)
// `mode`: the optional mode argument of an open call, given only when it
// creates a file.
#define OPEN_MODE(flags)                               \
  mode_t mode = 0;                                     \
  if ((flags) & (O_CREAT | O_TMPFILE)) {               \
    va_list args;                                      \
    va_start(args, flags);                             \
    mode = static_cast<mode_t>(va_arg(args, int));     \
    va_end(args);                                      \
  }

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  REAL("write", ssize_t (*)(int, const void*, size_t));
  if (!GateWrite(fd, &n, "write")) return -1;
  return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL("pwrite", ssize_t (*)(int, const void*, size_t, off_t));
  if (!GateWrite(fd, &n, "pwrite", at)) return -1;
  return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL("pwrite64", ssize_t (*)(int, const void*, size_t, off64_t));
  if (!GateWrite(fd, &n, "pwrite", static_cast<off_t>(at))) return -1;
  return real(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL("writev", ssize_t (*)(int, const struct iovec*, int));
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  size_t allowed = n;
  if (!GateWrite(fd, &allowed, "writev")) return -1;
  if (allowed < n && count > 0) {
    // Half a vectored write: the first piece, cut to half the total.
    return write(fd, iov[0].iov_base, allowed < iov[0].iov_len ? allowed : iov[0].iov_len);
  }
  return real(fd, iov, count);
}

int rename(const char* from, const char* to) {
  REAL("rename", int (*)(const char*, const char*));
  GatePath("rename", to);
  return real(from, to);
}

int renameat(int a, const char* from, int b, const char* to) {
  REAL("renameat", int (*)(int, const char*, int, const char*));
  GatePath("rename", to);
  return real(a, from, b, to);
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned));
  GatePath("rename", to);
  return real(a, from, b, to, flags);
}

int unlink(const char* path) {
  REAL("unlink", int (*)(const char*));
  GatePath("unlink", path);
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  REAL("unlinkat", int (*)(int, const char*, int));
  GatePath("unlink", path);
  return real(dir, path, flags);
}

int truncate(const char* path, off_t length) {
  REAL("truncate", int (*)(const char*, off_t));
  GatePath("truncate", path);
  return real(path, length);
}

int ftruncate(int fd, off_t length) {
  REAL("ftruncate", int (*)(int, off_t));
  GateFd("ftruncate", fd);
  return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  REAL("ftruncate64", int (*)(int, off64_t));
  GateFd("ftruncate", fd);
  return real(fd, length);
}

int fsync(int fd) {
  REAL("fsync", int (*)(int));
  GateFd("fsync", fd);
  return real(fd);
}

int fdatasync(int fd) {
  REAL("fdatasync", int (*)(int));
  GateFd("fdatasync", fd);
  return real(fd);
}

int syncfs(int fd) {
  REAL("syncfs", int (*)(int));
  GateFd("syncfs", fd);
  return real(fd);
}

int mkdir(const char* path, mode_t mode) {
  REAL("mkdir", int (*)(const char*, mode_t));
  GatePath("mkdir", path);
  return real(path, mode);
}

int open(const char* path, int flags, ...) {
  REAL("open", int (*)(const char*, int, ...));
  OPEN_MODE(flags);
  if (CreatingOpen(flags)) GatePath("open", path);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  REAL("open64", int (*)(const char*, int, ...));
  OPEN_MODE(flags);
  if (CreatingOpen(flags)) GatePath("open", path);
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  REAL("openat", int (*)(int, const char*, int, ...));
  OPEN_MODE(flags);
  if (CreatingOpen(flags)) GatePath("open", path);
  return real(dir, path, flags, mode);
}

}  // extern "C"
