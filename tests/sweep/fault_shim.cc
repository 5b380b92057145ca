// A fault injector loaded with LD_PRELOAD into one quasp run. It counts the
// calls that change files (writes to regular files, renames, unlinks and
// removes, truncations, syncs, creating opens and mkstemp, mkdir, rmdir,
// links) and, by QUASP_FAULT_MODE:
//   count     writes the number of calls, then the number of syncs, to the
//             file QUASP_FAULT_REPORT at exit (with QUASP_FAULT_TRACE, one
//             line per call: number, call, target)
//   kill      SIGKILL just before call number QUASP_FAULT_AT
//   torn      as kill, but when that call is a write, it first writes half
//             its bytes (the first half, as when the kill comes in the middle
//             of the write); the run is killed right after it
//   enospc    from call QUASP_FAULT_AT on, writes that need new space fail
//             with ENOSPC (the first of them after writing half its bytes,
//             as a filling disk does); a write within a file's length works
//   powercut  journals what undoes each change to a file below
//             QUASP_FAULT_ROOT into the directory QUASP_FAULT_JOURNAL, with
//             the syncs that make changes durable, and SIGKILLs the run
//             right after its sync number QUASP_FAULT_AT returns (0: just
//             before its first sync; past its last: never). The test then
//             undoes what no sync had made durable (tests/support/
//             crash_sweep.h). The programs quasp starts journal too.
// In the other modes the programs quasp starts (the unpacker) run without it.
//
// With QUASP_FAULT_FILE=pattern, kill and torn count only the calls on files
// whose name (the last part of the path) matches the shell pattern, in any
// case: QUASP_FAULT_AT=3 with QUASP_FAULT_FILE='MSGT*.BBS' stops the run just
// before its third change to a text file of a base. The report and the trace
// still count every call.
//
// With QUASP_BBS_AT=k (in any mode), a BBS appends one message to a base just
// before call k, or before the first call after it at which the BBS's
// semaphore QUASP_BBS_SEMAPHORE is gone, taking the semaphore while it
// writes: QUASP_BBS_RECORD holds the 186-byte header (its text pointer is
// filled in) and the text with its NUL, QUASP_BBS_HEADER and QUASP_BBS_TEXT
// are the base's files; the call number is written to QUASP_BBS_DONE.
//
// Everything the shim does itself goes through raw system calls, never
// through the functions it wraps.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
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
#include <cstdint>

namespace {

enum Mode { kOff, kCount, kKill, kTorn, kEnospc, kPowerCut };

constexpr size_t kPath = 4096;

Mode g_mode = kOff;
long g_at = 0;
long g_calls = 0;
long g_syncs = 0;
int g_trace = -1;
char g_report[kPath];
char g_file[kPath];         // the pattern the stopping call's file matches ("": any)
long g_matched = 0;         // the calls on files matching it
bool g_kill_after = false;  // the write under way is the torn one

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// ---- Raw system calls -------------------------------------------------------

int RawOpen(const char* path, int flags, mode_t mode = 0) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode));
}

void RawClose(int fd) { syscall(SYS_close, fd); }

bool RawStat(const char* path, struct stat* st, bool follow) {
  return syscall(SYS_newfstatat, AT_FDCWD, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool RawFstat(int fd, struct stat* st) { return syscall(SYS_fstat, fd, st) == 0; }

bool RawWriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    long w = syscall(SYS_write, fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void RawWrite(int fd, const char* text) { RawWriteAll(fd, text, strlen(text)); }

bool RawLink(const char* from, const char* to, bool follow) {
  return syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, follow ? AT_SYMLINK_FOLLOW : 0) == 0;
}

void RawUnlink(const char* path) { syscall(SYS_unlinkat, AT_FDCWD, path, 0); }

// A copy of the file at `from` as the new file `to`, its times kept: what
// stands in for a link to a file on another file system than the journal.
bool RawCopy(const char* from, const char* to) {
  struct stat st;
  if (!RawStat(from, &st, false) || !S_ISREG(st.st_mode)) return false;
  const int in = RawOpen(from, O_RDONLY);
  if (in < 0) return false;
  const int out = RawOpen(to, O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool ok = out >= 0;
  char buffer[1 << 14];
  while (ok) {
    const long n = syscall(SYS_read, in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = RawWriteAll(out, buffer, static_cast<size_t>(n));
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && syscall(SYS_utimensat, out, nullptr, times, 0) == 0;
  RawClose(in);
  if (out >= 0) RawClose(out);
  if (!ok && out >= 0) RawUnlink(to);
  return ok;
}

void KillSelf() { syscall(SYS_kill, getpid(), SIGKILL); }

// The file open as `fd`, by its /proc name.
bool FdPath(int fd, char* out) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, kPath - 1);
  out[n > 0 ? n : 0] = '\0';
  return n > 0;
}

// ---- Tracing and counting ---------------------------------------------------

void Trace(const char* call, const char* target) {
  if (g_trace < 0) return;
  char line[kPath + 300];
  snprintf(line, sizeof line, "%ld %s %s\n", g_calls, call, target ? target : "");
  RawWrite(g_trace, line);
}

void TraceFd(const char* call, int fd) {
  if (g_trace < 0) return;
  char target[kPath];
  FdPath(fd, target);
  Trace(call, target);
}

bool IsRegular(int fd, off_t* size = nullptr) {
  struct stat st;
  if (!RawFstat(fd, &st) || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = st.st_size;
  return true;
}

// ---- The BBS that appends at call k ------------------------------------------

long g_bbs_at = 0;
bool g_bbs_done = false;
char g_bbs_semaphore[kPath], g_bbs_header[kPath], g_bbs_text[kPath], g_bbs_record[kPath],
    g_bbs_report[kPath];

// Appends as the BBS does: the text at the end of the text file, then the
// header after the last whole record, while it holds the semaphore.
void BbsAppend() {
  struct stat st;
  if (RawStat(g_bbs_semaphore, &st, false)) return;  // the BBS waits
  g_bbs_done = true;
  static char record[65536];
  int in = RawOpen(g_bbs_record, O_RDONLY);
  long n = in < 0 ? -1 : syscall(SYS_read, in, record, sizeof record);
  if (in >= 0) RawClose(in);
  if (n <= 186) return;
  int sem = RawOpen(g_bbs_semaphore, O_WRONLY | O_CREAT | O_EXCL, 0666);
  int text = RawOpen(g_bbs_text, O_RDWR | O_CREAT, 0666);
  int header = RawOpen(g_bbs_header, O_RDWR | O_CREAT, 0666);
  struct stat ts, hs;
  if (text >= 0 && header >= 0 && RawFstat(text, &ts) && RawFstat(header, &hs)) {
    const uint32_t start = static_cast<uint32_t>(ts.st_size);
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<char>(start >> (8 * i));
    syscall(SYS_pwrite64, text, record + 186, n - 186, ts.st_size);
    syscall(SYS_pwrite64, header, record, 186, hs.st_size / 186 * 186);
  }
  if (text >= 0) RawClose(text);
  if (header >= 0) RawClose(header);
  if (sem >= 0) {
    RawClose(sem);
    RawUnlink(g_bbs_semaphore);
  }
  int done = RawOpen(g_bbs_report, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (done >= 0) {
    char line[32];
    snprintf(line, sizeof line, "%ld\n", g_calls);
    RawWrite(done, line);
    RawClose(done);
  }
}

// Whether the call on `path` (or, when it is null, on the file open as `fd`)
// is one that kill and torn count.
bool Matches(const char* path, int fd) {
  if (g_file[0] == '\0') return true;
  char name[kPath];
  if (path == nullptr) {
    if (!FdPath(fd, name)) return false;
    path = name;
  }
  const char* slash = strrchr(path, '/');
  return fnmatch(g_file, slash ? slash + 1 : path, FNM_CASEFOLD) == 0;
}

// The call that stops the run: a torn write goes ahead with half its bytes
// and is killed after it, anything else is killed now.
void Stop(bool* half) {
  if (g_mode == kTorn && half != nullptr) {
    *half = true;
    g_kill_after = true;
    return;
  }
  KillSelf();
}

// Counts one call on `path` (or the file open as `fd`); false when it must
// fail with ENOSPC. `half` (for writes only) is set for the first failing
// write and for the torn one, which then write half their bytes; `grows`:
// the write needs new space.
bool Pass(const char* path, int fd, bool grows = false, bool* half = nullptr) {
  if (g_mode == kOff) return true;
  ++g_calls;
  if (g_bbs_at > 0 && !g_bbs_done && g_calls >= g_bbs_at) BbsAppend();
  if ((g_mode == kKill || g_mode == kTorn) && Matches(path, fd) && ++g_matched == g_at) {
    Stop(half);
  }
  if (g_mode == kEnospc && grows && g_calls >= g_at) {
    static bool first = true;
    if (half != nullptr && first) *half = true;
    first = false;
    return half != nullptr && *half;
  }
  return true;
}

// ---- The power-cut journal ----------------------------------------------------
//
// One line per change, fields split by tabs. What undoes a change is saved
// just before its call; a W line goes out then too, the others once their
// call succeeded (a power cut comes right after a sync, never within a call):
//   W dev ino handle old-size offset data data-offset length
//       bytes [offset, offset + length) of the inode held its old bytes at
//       data-offset in the data file, and the file was old-size long
//   C dir-dev dir-ino path is-dir      the name was made (it did not exist)
//   U dir-dev dir-ino path stash       the name was unlinked; stash is a link
//   D dir-dev dir-ino path mode        the empty directory was removed
//   R from-dev from-ino to-dev to-ino from to stash|-|=
//       renamed; stash holds what `to` was (-: nothing; =: an empty directory)
//   X from-dev from-ino to-dev to-ino from to    exchanged
//   SF dev ino | SD dev ino | SX dev | SA   file, directory, file system, all
//   E text                             something the journal could not record
// A handle is a link in the journal directory to an inode that was written,
// so the replay reaches it whatever its names are by then.

bool g_child = false;
int g_journal = -1;
int g_data = -1;
long long g_data_size = 0;
// Short enough that a name made in it always fits a path buffer.
char g_dir[kPath / 2];
char g_root[kPath];
size_t g_root_length = 0;
int g_stashes = 0;

struct Handle {
  dev_t dev;
  ino_t ino;
};
Handle g_handles[16384];
int g_handle_count = 0;

bool Journaling() { return g_journal >= 0; }

void Entry(const char* format, ...) {
  char line[3 * kPath];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0 || n >= static_cast<int>(sizeof line) - 1) {
    RawWrite(g_journal, "E\tan entry too long for the journal\n");
    return;
  }
  line[n++] = '\n';
  RawWriteAll(g_journal, line, static_cast<size_t>(n));
}

bool UnderRoot(const char* path) {
  return g_root_length > 0 && strncmp(path, g_root, g_root_length) == 0 &&
         (path[g_root_length] == '/' || path[g_root_length] == '\0');
}

// The absolute form of `path`, taken relative to the directory `dir`.
bool Absolute(int dir, const char* path, char* out) {
  if (path == nullptr || path[0] == '\0') return false;
  char base[kPath] = "";
  if (path[0] != '/') {
    if (dir == AT_FDCWD) {
      if (syscall(SYS_getcwd, base, sizeof base) < 0) return false;
    } else if (!FdPath(dir, base)) {
      return false;
    }
  }
  int n = snprintf(out, kPath, "%s%s%s", base, base[0] ? "/" : "", path);
  if (n >= static_cast<int>(kPath)) return false;
  while (n > 1 && out[n - 1] == '/') out[--n] = '\0';
  return true;
}

bool ParentOf(const char* path, struct stat* st) {
  char parent[kPath];
  snprintf(parent, sizeof parent, "%s", path);
  char* slash = strrchr(parent, '/');
  if (slash == nullptr) return false;
  if (slash == parent) slash[1] = '\0';
  else *slash = '\0';
  return RawStat(parent, st, true);
}

void NextStash(char* out) { snprintf(out, kPath, "%s/s%d-%d", g_dir, getpid(), ++g_stashes); }

// The handle of the inode open as `fd` (made on its first write), its name
// in the journal directory; false when no link could be made.
bool HandleOf(int fd, const struct stat& st, char* name) {
  int id = 0;
  for (int i = 0; i < g_handle_count && id == 0; ++i) {
    if (g_handles[i].dev == st.st_dev && g_handles[i].ino == st.st_ino) id = i + 1;
  }
  if (id == 0) {
    if (g_handle_count == static_cast<int>(sizeof g_handles / sizeof g_handles[0])) return false;
    char link[64], path[kPath];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    snprintf(path, sizeof path, "%s/h%d-%d", g_dir, getpid(), g_handle_count + 1);
    if (!RawLink(link, path, true)) return false;
    g_handles[g_handle_count++] = {st.st_dev, st.st_ino};
    id = g_handle_count;
  }
  snprintf(name, kPath, "h%d-%d", getpid(), id);
  return true;
}

// Copies `length` bytes from `at` of the file at `path` (or open as `fd`
// when path is null) to the data file; false when they could not be read.
bool SaveOldBytes(int fd, const char* path, off_t at, size_t length, long long* where) {
  *where = g_data_size;
  if (length == 0) return true;
  if (g_data < 0) {
    char name[kPath];
    snprintf(name, sizeof name, "%s/d%d", g_dir, getpid());
    g_data = RawOpen(name, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (g_data < 0) return false;
  }
  char link[64];
  if (path == nullptr) {
    // Through a new descriptor: the program's own may be write-only.
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    path = link;
  }
  int in = RawOpen(path, O_RDONLY);
  if (in < 0) return false;
  static char chunk[1 << 16];
  bool ok = true;
  while (ok && length > 0) {
    size_t want = length < sizeof chunk ? length : sizeof chunk;
    long got = syscall(SYS_pread64, in, chunk, want, at);
    if (got < 0 && errno == EINTR) continue;
    ok = got == static_cast<long>(want) && RawWriteAll(g_data, chunk, want);
    at += static_cast<off_t>(want);
    length -= want;
    g_data_size += static_cast<long long>(want);
  }
  RawClose(in);
  return ok;
}

// A change to the bytes of the file open as `fd`, from `at` (-1: where the
// next write lands) for `n` bytes; `new_size` >= 0 for a truncation.
void JournalWrite(int fd, off_t at, size_t n, off_t new_size = -1) {
  if (!Journaling()) return;
  struct stat st;
  char path[kPath], handle[kPath];
  if (!RawFstat(fd, &st) || !S_ISREG(st.st_mode) || !FdPath(fd, path) || !UnderRoot(path)) return;
  if (new_size >= 0) {
    at = new_size;
    n = new_size < st.st_size ? static_cast<size_t>(st.st_size - new_size) : 0;
  } else if (at < 0) {
    at = (fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : lseek(fd, 0, SEEK_CUR);
  }
  const off_t left = at < st.st_size ? st.st_size - at : 0;  // old bytes from `at` on
  const size_t overlap = static_cast<off_t>(n) < left ? n : static_cast<size_t>(left);
  long long where = 0;
  if (!HandleOf(fd, st, handle) || !SaveOldBytes(fd, nullptr, at, overlap, &where)) {
    Entry("E\tthe old bytes of %s could not be saved", path);
    return;
  }
  Entry("W\t%llu\t%llu\t%s\t%lld\t%lld\td%d\t%lld\t%zu", (unsigned long long)st.st_dev,
        (unsigned long long)st.st_ino, handle, (long long)st.st_size, (long long)at, getpid(),
        where, overlap);
  // A descriptor opened for synchronous writes makes each write durable.
  if (new_size < 0 && (fcntl(fd, F_GETFL) & (O_SYNC | O_DSYNC))) {
    Entry("SF\t%llu\t%llu", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
  }
}

void JournalSync(int fd, bool whole_file_system) {
  if (!Journaling()) return;
  struct stat st;
  if (!RawFstat(fd, &st)) return;
  if (whole_file_system) {
    Entry("SX\t%llu", (unsigned long long)st.st_dev);
  } else {
    Entry("%s\t%llu\t%llu", S_ISDIR(st.st_mode) ? "SD" : "SF", (unsigned long long)st.st_dev,
          (unsigned long long)st.st_ino);
  }
}

// Power cuts come at syncs of quasp itself, not of the programs it starts.
void BeforeSync() {
  if (g_mode == kPowerCut && !g_child && g_at == 0 && g_syncs == 0) KillSelf();
}

void AfterSync() {
  if (g_mode == kOff || g_child) return;
  ++g_syncs;
  if (g_mode == kPowerCut && g_syncs == g_at) KillSelf();
}

// What an open that may create, truncate or write a file saves before it.
struct OpenNote {
  bool journal = false;
  bool existed = false;
  bool snapshot = false;  // the whole old content saved
  char path[kPath];
  struct stat parent;
  off_t old_size = 0;
  long long where = 0;
};

// A program quasp starts may write through calls the shim does not see
// (stdio): each file it opens for writing is journalled whole as it was.
void BeforeOpen(int dir, const char* path, int flags, OpenNote* note) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
  if (!Journaling() || !writes || (flags & O_TMPFILE) == O_TMPFILE) return;
  if (!Absolute(dir, path, note->path) || !UnderRoot(note->path)) return;
  if (!ParentOf(note->path, &note->parent)) return;
  struct stat st;
  note->journal = true;
  note->existed = RawStat(note->path, &st, true);
  if (note->existed && S_ISREG(st.st_mode) && ((flags & O_TRUNC) || g_child)) {
    note->old_size = st.st_size;
    note->snapshot = SaveOldBytes(-1, note->path, 0, static_cast<size_t>(st.st_size), &note->where);
    if (!note->snapshot) Entry("E\tthe old content of %s could not be saved", note->path);
  }
}

void AfterOpen(int fd, const OpenNote& note) {
  if (fd < 0 || !note.journal) return;
  struct stat st;
  char handle[kPath];
  if (!RawFstat(fd, &st)) return;
  if (!note.existed) {
    Entry("C\t%llu\t%llu\t%s\t0", (unsigned long long)note.parent.st_dev,
          (unsigned long long)note.parent.st_ino, note.path);
  }
  const bool whole = note.snapshot || (!note.existed && g_child);
  if (!whole || !S_ISREG(st.st_mode)) return;
  if (!HandleOf(fd, st, handle)) {
    Entry("E\tno handle for %s", note.path);
    return;
  }
  Entry("W\t%llu\t%llu\t%s\t%lld\t0\td%d\t%lld\t%lld", (unsigned long long)st.st_dev,
        (unsigned long long)st.st_ino, handle, (long long)note.old_size, getpid(), note.where,
        (long long)note.old_size);
}

// A new name: made by mkdir, link or symlink.
struct NameNote {
  bool journal = false;
  char path[kPath];
  struct stat parent;
};

void BeforeName(int dir, const char* path, NameNote* note) {
  note->journal = Journaling() && Absolute(dir, path, note->path) && UnderRoot(note->path) &&
                  ParentOf(note->path, &note->parent);
}

void AfterName(int rc, const NameNote& note, bool is_dir) {
  if (rc != 0 || !note.journal) return;
  Entry("C\t%llu\t%llu\t%s\t%d", (unsigned long long)note.parent.st_dev,
        (unsigned long long)note.parent.st_ino, note.path, is_dir ? 1 : 0);
}

// A name that goes: unlink keeps a link to its inode, rmdir its mode.
struct UnlinkNote {
  bool journal = false;
  bool dir = false;
  mode_t mode = 0;
  char path[kPath];
  char stash[kPath];
  struct stat parent;
};

void BeforeUnlink(int dir, const char* path, UnlinkNote* note) {
  if (!Journaling() || !Absolute(dir, path, note->path) || !UnderRoot(note->path)) return;
  struct stat st;
  if (!ParentOf(note->path, &note->parent) || !RawStat(note->path, &st, false)) return;
  note->journal = true;
  note->dir = S_ISDIR(st.st_mode);
  note->mode = st.st_mode & 07777;
  if (note->dir) return;
  NextStash(note->stash);
  if (!RawLink(note->path, note->stash, false) &&
      !(errno == EXDEV && RawCopy(note->path, note->stash))) {
    Entry("E\t%s could not be kept before its unlink", note->path);
    note->journal = false;
  }
}

void AfterUnlink(int rc, const UnlinkNote& note) {
  if (!note.journal) return;
  if (rc != 0) {
    if (!note.dir) RawUnlink(note.stash);
    return;
  }
  if (note.dir) {
    Entry("D\t%llu\t%llu\t%s\t%o", (unsigned long long)note.parent.st_dev,
          (unsigned long long)note.parent.st_ino, note.path, note.mode);
  } else {
    Entry("U\t%llu\t%llu\t%s\t%s", (unsigned long long)note.parent.st_dev,
          (unsigned long long)note.parent.st_ino, note.path, note.stash + strlen(g_dir) + 1);
  }
}

struct RenameNote {
  bool journal = false;
  bool exchange = false;
  char from[kPath], to[kPath];
  char stash[kPath];  // what `to` was: a journal name, "-" or "="
  struct stat from_dir, to_dir;
};

void BeforeRename(int a, const char* from, int b, const char* to, unsigned flags,
                  RenameNote* note) {
  if (!Journaling() || !Absolute(a, from, note->from) || !Absolute(b, to, note->to)) return;
  if (!UnderRoot(note->from) && !UnderRoot(note->to)) return;
  if (!ParentOf(note->from, &note->from_dir) || !ParentOf(note->to, &note->to_dir)) return;
  note->journal = true;
  note->exchange = (flags & RENAME_EXCHANGE) != 0;
  snprintf(note->stash, kPath, "-");
  struct stat st;
  if (note->exchange || !RawStat(note->to, &st, false)) return;
  if (S_ISDIR(st.st_mode)) {
    snprintf(note->stash, kPath, "=");
    return;
  }
  char stash[kPath];
  NextStash(stash);
  if (!RawLink(note->to, stash, false)) {
    Entry("E\t%s could not be kept before a rename over it", note->to);
    note->journal = false;
    return;
  }
  snprintf(note->stash, kPath, "%s", stash + strlen(g_dir) + 1);
}

void AfterRename(int rc, const RenameNote& note) {
  if (!note.journal) return;
  const bool stashed = note.stash[0] != '-' && note.stash[0] != '=';
  if (rc != 0) {
    if (stashed) {
      char stash[2 * kPath];
      snprintf(stash, sizeof stash, "%s/%s", g_dir, note.stash);
      RawUnlink(stash);
    }
    return;
  }
  Entry("%s\t%llu\t%llu\t%llu\t%llu\t%s\t%s\t%s", note.exchange ? "X" : "R",
        (unsigned long long)note.from_dir.st_dev, (unsigned long long)note.from_dir.st_ino,
        (unsigned long long)note.to_dir.st_dev, (unsigned long long)note.to_dir.st_ino, note.from,
        note.to, note.stash);
}

// ---- Start and end -------------------------------------------------------------

void CopyEnv(const char* name, char* out, size_t size = kPath) {
  const char* value = getenv(name);
  snprintf(out, size, "%s", value ? value : "");
}

void StartJournal() {
  CopyEnv("QUASP_FAULT_JOURNAL", g_dir, sizeof g_dir);
  CopyEnv("QUASP_FAULT_ROOT", g_root);
  g_root_length = strlen(g_root);
  while (g_root_length > 1 && g_root[g_root_length - 1] == '/') g_root[--g_root_length] = '\0';
  if (g_dir[0] == '\0' || g_root_length == 0) return;
  char name[kPath];
  snprintf(name, sizeof name, "%s/journal", g_dir);
  g_journal = RawOpen(name, O_WRONLY | O_CREAT | O_APPEND, 0666);
}

__attribute__((constructor)) void Start() {
  const char* mode = getenv("QUASP_FAULT_MODE");
  if (mode == nullptr) return;
  if (strcmp(mode, "powercut") == 0) {
    g_child = getenv("QUASP_FAULT_CHILD") != nullptr;
    setenv("QUASP_FAULT_CHILD", "1", 1);  // for the programs quasp starts
    StartJournal();
    if (g_child) return;  // journals only: no counting, no cut, no BBS
    g_mode = kPowerCut;
  } else {
    unsetenv("LD_PRELOAD");
  }
  if (strcmp(mode, "count") == 0) g_mode = kCount;
  if (strcmp(mode, "kill") == 0) g_mode = kKill;
  if (strcmp(mode, "torn") == 0) g_mode = kTorn;
  if (strcmp(mode, "enospc") == 0) g_mode = kEnospc;
  const char* at = getenv("QUASP_FAULT_AT");
  const char* trace = getenv("QUASP_FAULT_TRACE");
  g_at = at ? atol(at) : 0;
  CopyEnv("QUASP_FAULT_REPORT", g_report);
  CopyEnv("QUASP_FAULT_FILE", g_file);
  if (trace) {
    g_trace = RawOpen(trace, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (const char* bbs = getenv("QUASP_BBS_AT")) {
    g_bbs_at = atol(bbs);
    CopyEnv("QUASP_BBS_SEMAPHORE", g_bbs_semaphore);
    CopyEnv("QUASP_BBS_HEADER", g_bbs_header);
    CopyEnv("QUASP_BBS_TEXT", g_bbs_text);
    CopyEnv("QUASP_BBS_RECORD", g_bbs_record);
    CopyEnv("QUASP_BBS_DONE", g_bbs_report);
  }
}

__attribute__((destructor)) void Finish() {
  if (g_mode == kOff || g_report[0] == '\0') return;
  int fd = RawOpen(g_report, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  char text[64];
  snprintf(text, sizeof text, "%ld\n%ld\n", g_calls, g_syncs);
  RawWrite(fd, text);
  RawClose(fd);
}

// ---- Gates: counting, the kill and the full disk --------------------------------

// For a write of `*n` bytes to `fd`: false when it must fail with ENOSPC;
// `*n` is halved for the first failing write and for the torn one.
// `at` is the write's offset, -1 for the file position.
bool GateWrite(int fd, size_t* n, const char* call, off_t at = -1) {
  off_t size = 0;
  if (g_mode == kOff || !IsRegular(fd, &size)) return true;
  if (at < 0) {
    at = (fcntl(fd, F_GETFL) & O_APPEND) ? size : lseek(fd, 0, SEEK_CUR);
  }
  const bool grows = static_cast<off_t>(at + *n) > size;
  bool half = false;
  bool pass = Pass(nullptr, fd, grows, &half);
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
  Pass(path, -1);
  Trace(call, path);
}

void GateFd(const char* call, int fd) {
  if (g_mode == kOff) return;
  Pass(nullptr, fd);
  TraceFd(call, fd);
}

// The torn write is done: the run ends here.
ssize_t AfterWrite(ssize_t result) {
  if (g_kill_after) KillSelf();
  return result;
}

bool CreatingOpen(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

int OpenFlagsOf(const char* mode) {
  int flags = O_RDONLY;
  if (mode == nullptr) return flags;
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (strchr(mode, '+') != nullptr) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return flags;
}

// What the journal does after a call leaves the call's errno as it was: the
// program reads it (a rename that found its target taken).
struct KeepErrno {
  KeepErrno() : saved(errno) {}
  ~KeepErrno() { errno = saved; }
  int saved;
};

// A wrapped open: counted and traced when it may create or truncate, and
// journalled.
template <typename Call>
int Open(int dir, const char* path, int flags, Call call) {
  if (CreatingOpen(flags)) GatePath("open", path);
  OpenNote note;
  BeforeOpen(dir, path, flags, &note);
  int fd = call();
  const KeepErrno keep;
  AfterOpen(fd, note);
  return fd;
}

// mkstemp and its kin: the name is known once the file is made.
template <typename Call>
int MakeTemporary(char* name, Call call) {
  GatePath("open", name);
  int fd = call();
  const KeepErrno keep;
  OpenNote note;
  note.journal = fd >= 0 && Journaling() && Absolute(AT_FDCWD, name, note.path) &&
                 UnderRoot(note.path) && ParentOf(note.path, &note.parent);
  AfterOpen(fd, note);
  return fd;
}

template <typename Call>
int Unlink(const char* trace, int dir, const char* path, Call call) {
  GatePath(trace, path);
  UnlinkNote note;
  BeforeUnlink(dir, path, &note);
  int rc = call();
  const KeepErrno keep;
  AfterUnlink(rc, note);
  return rc;
}

template <typename Call>
int Rename(int a, const char* from, int b, const char* to, unsigned flags, Call call) {
  GatePath("rename", to);
  RenameNote note;
  BeforeRename(a, from, b, to, flags, &note);
  int rc = call();
  const KeepErrno keep;
  AfterRename(rc, note);
  return rc;
}

template <typename Call>
int MakeName(const char* trace, int dir, const char* path, bool is_dir, Call call) {
  GatePath(trace, path);
  NameNote note;
  BeforeName(dir, path, &note);
  int rc = call();
  const KeepErrno keep;
  AfterName(rc, note, is_dir);
  return rc;
}

template <typename Call>
int Sync(const char* trace, int fd, bool whole_file_system, Call call) {
  GateFd(trace, fd);
  BeforeSync();
  int rc = call();
  const KeepErrno keep;
  if (rc == 0) JournalSync(fd, whole_file_system);
  AfterSync();
  return rc;
}

// A change the journal cannot undo: the replay says so.
void Unmodelled(const char* call, int fd) {
  char path[kPath];
  if (Journaling() && IsRegular(fd) && FdPath(fd, path) && UnderRoot(path)) {
    Entry("E\t%s on %s is not journalled", call, path);
  }
}

}  // namespace

#define REAL(name, type) static auto real = Real<type>(name)
// `mode`: the optional mode argument of an open call, given only when it
// creates a file.
#define OPEN_MODE(flags)                           \
  mode_t mode = 0;                                 \
  if ((flags) & (O_CREAT | O_TMPFILE)) {           \
    va_list args;                                  \
    va_start(args, flags);                         \
    mode = static_cast<mode_t>(va_arg(args, int)); \
    va_end(args);                                  \
  }

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  REAL("write", ssize_t(*)(int, const void*, size_t));
  if (!GateWrite(fd, &n, "write")) return -1;
  JournalWrite(fd, -1, n);
  return AfterWrite(real(fd, buf, n));
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL("pwrite", ssize_t(*)(int, const void*, size_t, off_t));
  if (!GateWrite(fd, &n, "pwrite", at)) return -1;
  JournalWrite(fd, at, n);
  return AfterWrite(real(fd, buf, n, at));
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  REAL("pwrite64", ssize_t(*)(int, const void*, size_t, off64_t));
  if (!GateWrite(fd, &n, "pwrite", static_cast<off_t>(at))) return -1;
  JournalWrite(fd, static_cast<off_t>(at), n);
  return AfterWrite(real(fd, buf, n, at));
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL("writev", ssize_t(*)(int, const struct iovec*, int));
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  size_t allowed = n;
  if (!GateWrite(fd, &allowed, "writev")) return -1;
  if (allowed < n && count > 0) {
    // Half a vectored write: the first piece, cut to half the total.
    return write(fd, iov[0].iov_base, allowed < iov[0].iov_len ? allowed : iov[0].iov_len);
  }
  JournalWrite(fd, -1, n);
  return AfterWrite(real(fd, iov, count));
}

int rename(const char* from, const char* to) {
  REAL("rename", int (*)(const char*, const char*));
  return Rename(AT_FDCWD, from, AT_FDCWD, to, 0, [&] { return real(from, to); });
}

int renameat(int a, const char* from, int b, const char* to) {
  REAL("renameat", int (*)(int, const char*, int, const char*));
  return Rename(a, from, b, to, 0, [&] { return real(a, from, b, to); });
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned));
  return Rename(a, from, b, to, flags, [&] { return real(a, from, b, to, flags); });
}

int unlink(const char* path) {
  REAL("unlink", int (*)(const char*));
  return Unlink("unlink", AT_FDCWD, path, [&] { return real(path); });
}

int unlinkat(int dir, const char* path, int flags) {
  REAL("unlinkat", int (*)(int, const char*, int));
  return Unlink((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", dir, path,
                [&] { return real(dir, path, flags); });
}

int rmdir(const char* path) {
  REAL("rmdir", int (*)(const char*));
  return Unlink("rmdir", AT_FDCWD, path, [&] { return real(path); });
}

// remove() unlinks or removes a directory through calls of its own.
int remove(const char* path) {
  REAL("remove", int (*)(const char*));
  struct stat st;
  const bool dir = RawStat(path, &st, false) && S_ISDIR(st.st_mode);
  return Unlink(dir ? "rmdir" : "unlink", AT_FDCWD, path, [&] { return real(path); });
}

int truncate(const char* path, off_t length) {
  REAL("truncate", int (*)(const char*, off_t));
  GatePath("truncate", path);
  int fd = Journaling() ? RawOpen(path, O_RDONLY) : -1;
  if (fd >= 0) {
    JournalWrite(fd, 0, 0, length);
    RawClose(fd);
  }
  return real(path, length);
}

int ftruncate(int fd, off_t length) {
  REAL("ftruncate", int (*)(int, off_t));
  GateFd("ftruncate", fd);
  JournalWrite(fd, 0, 0, length);
  return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  REAL("ftruncate64", int (*)(int, off64_t));
  GateFd("ftruncate", fd);
  JournalWrite(fd, 0, 0, static_cast<off_t>(length));
  return real(fd, length);
}

int fallocate(int fd, int mode, off_t at, off_t length) {
  REAL("fallocate", int (*)(int, int, off_t, off_t));
  GateFd("fallocate", fd);
  Unmodelled("fallocate", fd);
  return real(fd, mode, at, length);
}

ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t n,
                        unsigned flags) {
  REAL("copy_file_range", ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned));
  GateFd("copy_file_range", out);
  Unmodelled("copy_file_range", out);
  return real(in, in_at, out, out_at, n, flags);
}

int fsync(int fd) {
  REAL("fsync", int (*)(int));
  return Sync("fsync", fd, false, [&] { return real(fd); });
}

int fdatasync(int fd) {
  REAL("fdatasync", int (*)(int));
  return Sync("fdatasync", fd, false, [&] { return real(fd); });
}

int syncfs(int fd) {
  REAL("syncfs", int (*)(int));
  return Sync("syncfs", fd, true, [&] { return real(fd); });
}

void sync() {
  REAL("sync", void (*)());
  if (g_mode != kOff) {
    Pass("", -1);
    Trace("sync", "");
  }
  BeforeSync();
  real();
  if (Journaling()) Entry("SA");
  AfterSync();
}

int mkdir(const char* path, mode_t mode) {
  REAL("mkdir", int (*)(const char*, mode_t));
  return MakeName("mkdir", AT_FDCWD, path, true, [&] { return real(path, mode); });
}

int mkdirat(int dir, const char* path, mode_t mode) {
  REAL("mkdirat", int (*)(int, const char*, mode_t));
  return MakeName("mkdir", dir, path, true, [&] { return real(dir, path, mode); });
}

int link(const char* from, const char* to) {
  REAL("link", int (*)(const char*, const char*));
  return MakeName("link", AT_FDCWD, to, false, [&] { return real(from, to); });
}

int linkat(int a, const char* from, int b, const char* to, int flags) {
  REAL("linkat", int (*)(int, const char*, int, const char*, int));
  return MakeName("link", b, to, false, [&] { return real(a, from, b, to, flags); });
}

int symlink(const char* target, const char* path) {
  REAL("symlink", int (*)(const char*, const char*));
  return MakeName("symlink", AT_FDCWD, path, false, [&] { return real(target, path); });
}

int symlinkat(const char* target, int dir, const char* path) {
  REAL("symlinkat", int (*)(const char*, int, const char*));
  return MakeName("symlink", dir, path, false, [&] { return real(target, dir, path); });
}

int open(const char* path, int flags, ...) {
  REAL("open", int (*)(const char*, int, ...));
  OPEN_MODE(flags);
  return Open(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  REAL("open64", int (*)(const char*, int, ...));
  OPEN_MODE(flags);
  return Open(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  REAL("openat", int (*)(int, const char*, int, ...));
  OPEN_MODE(flags);
  return Open(dir, path, flags, [&] { return real(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...) {
  REAL("openat64", int (*)(int, const char*, int, ...));
  OPEN_MODE(flags);
  return Open(dir, path, flags, [&] { return real(dir, path, flags, mode); });
}

// The checked opens of _FORTIFY_SOURCE builds: no mode, never creating.
int __open_2(const char* path, int flags) {
  REAL("__open_2", int (*)(const char*, int));
  return Open(AT_FDCWD, path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
  REAL("__open64_2", int (*)(const char*, int));
  return Open(AT_FDCWD, path, flags, [&] { return real(path, flags); });
}

int __openat_2(int dir, const char* path, int flags) {
  REAL("__openat_2", int (*)(int, const char*, int));
  return Open(dir, path, flags, [&] { return real(dir, path, flags); });
}

int __openat64_2(int dir, const char* path, int flags) {
  REAL("__openat64_2", int (*)(int, const char*, int));
  return Open(dir, path, flags, [&] { return real(dir, path, flags); });
}

int creat(const char* path, mode_t mode) {
  REAL("creat", int (*)(const char*, mode_t));
  return Open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, [&] { return real(path, mode); });
}

int creat64(const char* path, mode_t mode) {
  REAL("creat64", int (*)(const char*, mode_t));
  return Open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, [&] { return real(path, mode); });
}

int mkstemp(char* name) {
  REAL("mkstemp", int (*)(char*));
  return MakeTemporary(name, [&] { return real(name); });
}

int mkstemp64(char* name) {
  REAL("mkstemp64", int (*)(char*));
  return MakeTemporary(name, [&] { return real(name); });
}

int mkostemp(char* name, int flags) {
  REAL("mkostemp", int (*)(char*, int));
  return MakeTemporary(name, [&] { return real(name, flags); });
}

int mkostemp64(char* name, int flags) {
  REAL("mkostemp64", int (*)(char*, int));
  return MakeTemporary(name, [&] { return real(name, flags); });
}

int mkstemps(char* name, int suffix) {
  REAL("mkstemps", int (*)(char*, int));
  return MakeTemporary(name, [&] { return real(name, suffix); });
}

int mkstemps64(char* name, int suffix) {
  REAL("mkstemps64", int (*)(char*, int));
  return MakeTemporary(name, [&] { return real(name, suffix); });
}

int mkostemps(char* name, int suffix, int flags) {
  REAL("mkostemps", int (*)(char*, int, int));
  return MakeTemporary(name, [&] { return real(name, suffix, flags); });
}

int mkostemps64(char* name, int suffix, int flags) {
  REAL("mkostemps64", int (*)(char*, int, int));
  return MakeTemporary(name, [&] { return real(name, suffix, flags); });
}

FILE* fopen(const char* path, const char* mode) {
  REAL("fopen", FILE * (*)(const char*, const char*));
  FILE* file = nullptr;
  Open(AT_FDCWD, path, OpenFlagsOf(mode), [&] {
    file = real(path, mode);
    return file ? fileno(file) : -1;
  });
  return file;
}

FILE* fopen64(const char* path, const char* mode) {
  REAL("fopen64", FILE * (*)(const char*, const char*));
  FILE* file = nullptr;
  Open(AT_FDCWD, path, OpenFlagsOf(mode), [&] {
    file = real(path, mode);
    return file ? fileno(file) : -1;
  });
  return file;
}

}  // extern "C"
