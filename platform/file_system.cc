// Directory search with DOS wildcard masks and the whole-file operations.
//
// Masks follow DOS's find-first: name and extension are matched separately,
// as if each were padded with blanks to the mask's width; "?" matches any one
// character or the end of the part, and "*" matches the rest of the part.
// So "*.*" matches every name, "FILE?.TXT" also matches FILE.TXT, and a mask
// without a dot ("*", "README") matches only names without an extension.
// A host name with several dots has its extension after the last one.
#include "platform/file_system.h"

#include "platform/binary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/error.h"

namespace quasp::platform {
namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool PartMatch(std::string_view mask, std::string_view part) {
  size_t width = std::max(mask.size(), part.size());
  for (size_t i = 0; i < width; ++i) {
    char m = i < mask.size() ? mask[i] : ' ';
    char c = i < part.size() ? part[i] : ' ';
    if (m == '*') return true;
    if (m == '?') continue;
    if (Upper(m) != Upper(c)) return false;
  }
  return true;
}

void SplitName(std::string_view name, std::string_view* base, std::string_view* ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string UpperName(const char* name) {
  std::string out(name);
  for (char& c : out) c = Upper(c);
  return out;
}

}  // namespace

bool WildcardMatch(std::string_view mask, std::string_view name) {
  std::string_view mask_base, mask_ext, name_base, name_ext;
  SplitName(mask, &mask_base, &mask_ext);
  SplitName(name, &name_base, &name_ext);
  return PartMatch(mask_base, name_base) && PartMatch(mask_ext, name_ext);
}

std::vector<FoundFile> FindMatching(std::string_view pattern, int mask) {
  std::vector<FoundFile> found;
  // A Linux directory lists in hash order; DOS listed files written once in
  // the order they were written. Oldest first, then by name, gives that.
  std::vector<std::pair<int64_t, size_t>> order;
  size_t cut = pattern.size();
  while (cut > 0 && !IsSeparator(pattern[cut - 1])) --cut;
  if (cut == 0 && pattern.size() >= 2 && pattern[1] == ':') cut = 2;
  std::string_view name_mask = pattern.substr(cut);
  if (name_mask.empty()) return found;
  std::string dir;
  try {
    dir = cut == 0 ? "." : HostPath(pattern.substr(0, cut));
  } catch (const RuntimeError&) {
    return found;  // an unmapped drive finds nothing, like a missing one
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(name_mask, name)) continue;
    struct stat st;
    std::string host = dir.back() == '/' ? dir + e->d_name : dir + "/" + e->d_name;
    if (stat(host.c_str(), &st) != 0) continue;  // dangling link, or gone
    bool is_dir = S_ISDIR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !(is_dir && (mask & kAttrDirectoryBit))) continue;
    FoundFile f;
    f.name = UpperName(e->d_name);
    f.attribute = is_dir ? kAttrDirectoryBit : kAttrArchiveBit;
    f.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    f.date = DosDate(st.st_mtime);
    f.time = DosTime(st.st_mtime);
    order.emplace_back(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       found.size());
    found.push_back(std::move(f));
  }
  closedir(d);
  std::sort(order.begin(), order.end(), [&found](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return found[a.second].name < found[b.second].name;
  });
  std::vector<FoundFile> sorted;
  sorted.reserve(found.size());
  for (const auto& [mtime, index] : order) sorted.push_back(std::move(found[index]));
  return sorted;
}

namespace {

std::string HostDirectory(const std::string& dos_directory) {
  return dos_directory.empty() ? "." : HostPath(dos_directory);
}

// The directory opened for the *at calls, so a name is looked up in it and
// nowhere else.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(const std::string& dos_directory)
      : host_(HostDirectory(dos_directory)),
        fd_(open(host_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) RaiseFileErrno(errno, dos_directory, host_);
  }
  ~DirectoryHandle() { close(fd_); }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  int fd() const { return fd_; }
  const std::string& host() const { return host_; }

 private:
  std::string host_;
  int fd_;
};

}  // namespace

std::vector<RawEntry> ListRawEntries(const std::string& dos_directory) {
  std::vector<RawEntry> entries;
  std::string host;
  try {
    host = HostDirectory(dos_directory);
  } catch (const RuntimeError&) {
    return entries;
  }
  DIR* d = opendir(host.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    RawEntry entry;
    entry.name = e->d_name;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = S_ISREG(st.st_mode)   ? RawEntry::Kind::kRegular
                   : S_ISDIR(st.st_mode) ? RawEntry::Kind::kDirectory
                   : S_ISLNK(st.st_mode) ? RawEntry::Kind::kSymlink
                                         : RawEntry::Kind::kOther;
    }
    entries.push_back(std::move(entry));
  }
  closedir(d);
  return entries;
}

bool RenameRawEntry(const std::string& dos_directory, const std::string& raw_name,
                    const std::string& new_name) {
  DirectoryHandle dir(dos_directory);
  if (renameat2(dir.fd(), raw_name.c_str(), dir.fd(), new_name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  RaiseFileErrno(errno, dos_directory + new_name, dir.host() + "/" + new_name);
  return false;
}

void RemoveRawEntry(const std::string& dos_directory, const std::string& raw_name) {
  DirectoryHandle dir(dos_directory);
  if (unlinkat(dir.fd(), raw_name.c_str(), 0) != 0) {
    RaiseFileErrno(errno, dos_directory, dir.host());
  }
}

namespace {

// Local time of `unix_time`, held to the range a DOS date can express.
std::tm DosRangeTime(int64_t unix_time) {
  std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    tm = std::tm{};
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 80 + 127) {
    tm = std::tm{};
    tm.tm_year = 80 + 127;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  return tm;
}

}  // namespace

uint16_t DosDate(int64_t unix_time) {
  std::tm tm = DosRangeTime(unix_time);
  return static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t DosTime(int64_t unix_time) {
  std::tm tm = DosRangeTime(unix_time);
  int seconds = std::min(tm.tm_sec, 59);  // a leap second is still :58
  return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (seconds / 2));
}

FileStamp StampOf(const std::string& dos_name) {
  FileStamp stamp;
  struct stat st;
  try {
    if (stat(HostPath(dos_name).c_str(), &st) != 0) return stamp;
  } catch (const RuntimeError&) {
    return stamp;  // an unmapped drive holds nothing
  }
  stamp.exists = true;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

void DeleteFile(const std::string& dos_name) {
  std::string host = HostPath(dos_name);
  if (unlink(host.c_str()) != 0) RaiseFileErrno(errno, dos_name, host);
}

bool TryRenameFile(const std::string& from, const std::string& to) {
  const std::string host_from = HostPath(from);
  const std::string host_to = HostPath(to);
  if (host_from == host_to) return true;
  struct stat st;
  if (lstat(host_to.c_str(), &st) == 0) return false;
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;  // taken between the look and the rename
  RenameFile(from, to);               // any other failure is raised there
  return true;
}

void RenameFile(const std::string& from, const std::string& to) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  struct stat st;
  if (lstat(host_from.c_str(), &st) != 0) {
    RaiseFileErrno(errno, from, host_from);
  }
  if (host_from == host_to) return;  // the same name in another case
  // DOS never renames over an existing file; renameat2 says so atomically.
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without RENAME_NOREPLACE: look, then rename.
    if (lstat(host_to.c_str(), &st) == 0) Raise(kPathFileAccess, to, std::strerror(EEXIST));
    if (rename(host_from.c_str(), host_to.c_str()) == 0) return;
    err = errno;
  }
  RaiseFileErrno(err, to, host_to);
}

namespace {

// The last component of a DOS or host path.
std::string LastComponent(const std::string& path) {
  const size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Copies the host file `from` (with the stat `st`) to `to_dos`, a new file,
// and makes it durable with `from`'s modification time. A failed copy (a full
// disk) removes what it wrote.
void CopyWhole(const std::string& host_from, const struct stat& st, const std::string& from_dos,
               const std::string& to_dos) {
  const int in = open(host_from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) RaiseFileErrno(errno, from_dos, host_from);
  const std::string host_to = HostPath(to_dos);
  const int out = open(host_to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    close(in);
    RaiseFileErrno(err, to_dos, host_to);
  }
  int err = 0;
  std::string failed = to_dos;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      failed = from_dos;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (err == 0 && done < n) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      if (w > 0) done += w;
    }
    if (err != 0) break;
  }
  // The copy keeps the original's time: packets are tossed oldest first.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && futimens(out, times) != 0) err = errno;
  if (err == 0 && fsync(out) != 0) err = errno;
  close(in);
  if (close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(host_to.c_str());
    RaiseErrno(err, failed);
  }
}

// Whether both files are there and hold the same bytes.
bool SameBytes(const std::string& a_dos, const std::string& b_dos) {
  const FileStamp a = StampOf(a_dos), b = StampOf(b_dos);
  if (!a.exists || !b.exists || a.size != b.size) return false;
  BinaryFile first(a_dos, BinaryFile::Mode::kRead), second(b_dos, BinaryFile::Mode::kRead);
  constexpr uint64_t kChunk = 1 << 16;
  for (uint64_t at = 0; at < a.size; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min(kChunk, a.size - at));
    if (first.ReadString(n) != second.ReadString(n)) return false;
  }
  return true;
}

}  // namespace

void MoveFile(const std::string& from, const std::string& to, const std::string& holding) {
  const std::string host_from = HostPath(from);
  const std::string host_to = HostPath(to);
  struct stat st;
  if (lstat(host_from.c_str(), &st) != 0) RaiseFileErrno(errno, from, host_from);
  if (host_from == host_to) return;
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EXDEV) {
    RenameFile(from, to);  // any other failure is raised there
    return;
  }
  if (lstat(host_to.c_str(), &st) == 0) Raise(kPathFileAccess, to, std::strerror(EEXIST));
  if (stat(host_from.c_str(), &st) != 0) RaiseFileErrno(errno, from, host_from);
  if (!PathExists(holding)) {
    MakeDirectory(holding);
    SyncDirectoryOf(holding);  // the copies in it must not vanish with it
  }
  const std::string name = LastComponent(host_from);
  const std::string whole = holding + name;
  const std::string part = TemporaryNameFor(whole);
  CopyWhole(host_from, st, from, part);
  RenameFile(part, whole);
  SyncDirectoryOf(whole);
  // The copy is whole and durable before the original goes, and the original
  // is gone for good before the copy takes a name that would be tossed.
  DeleteFile(from);
  SyncDirectoryOf(from);
  RenameFile(whole, to);
  SyncDirectoryOf(to);
  SyncDirectoryOf(whole);
}

std::vector<std::string> SettleHeldMoves(const std::string& from_dir, const std::string& holding) {
  std::vector<std::string> whole;
  if (!PathExists(holding)) return whole;
  bool from_changed = false;
  bool holding_changed = false;
  for (const RawEntry& e : ListRawEntries(holding)) {
    if (e.kind != RawEntry::Kind::kRegular) continue;
    if (WildcardMatch("*.$$$", e.name)) {
      RemoveRawEntry(holding, e.name);
      holding_changed = true;
      continue;
    }
    // The original is told from a packet of its name that arrived since by
    // its bytes, not its time: a file system may keep times coarser than
    // the copy's.
    if (SameBytes(from_dir + e.name, holding + e.name)) {
      DeleteFile(from_dir + e.name);
      from_changed = true;
    }
    whole.push_back(e.name);
  }
  if (from_changed) SyncHostDirectory(HostPath(from_dir), from_dir);
  if (holding_changed) SyncHostDirectory(HostPath(holding), holding);
  return whole;
}

void ReplaceFile(const std::string& from, const std::string& to) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  if (rename(host_from.c_str(), host_to.c_str()) != 0) {
    int err = errno;
    struct stat st;
    if (lstat(host_from.c_str(), &st) != 0) RaiseFileErrno(err, from, host_from);
    RaiseFileErrno(err, to, host_to);
  }
}

void MakeDirectory(const std::string& dos_name) {
  std::string host = HostPath(dos_name);
  if (mkdir(host.c_str(), 0777) != 0) RaiseFileErrno(errno, dos_name, host);
}

bool PathExists(const std::string& dos_name) {
  try {
    struct stat st;
    return stat(HostPath(dos_name).c_str(), &st) == 0;
  } catch (const RuntimeError&) {
    return false;  // an unmapped drive holds nothing
  }
}

void RemoveDirectoryIfEmpty(const std::string& dos_dir) {
  if (!PathExists(dos_dir)) return;
  const std::string host = HostPath(dos_dir);
  if (rmdir(host.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
    RaiseFileErrno(errno, dos_dir, host);
  }
}

void SyncDirectoryOf(const std::string& dos_name) {
  SyncHostDirectory(HostParentDirectory(HostPath(dos_name)), dos_name);
}

void SyncHostDirectory(const std::string& host_dir, const std::string& dos_name) {
  int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseFileErrno(errno, dos_name, host_dir + "/");
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  if (rc != 0 && err != EINVAL) RaiseErrno(err, dos_name);
}

void SyncFile(const std::string& dos_name) {
  const std::string host = HostPath(dos_name);
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileErrno(errno, dos_name, host);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  if (rc != 0) RaiseErrno(err, dos_name);
}

void SyncFileSystemOf(const std::string& dos_directory) {
  std::string dir = HostPath(dos_directory);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseFileErrno(errno, dos_directory, dir + "/");
  int rc = syncfs(fd);
  int err = errno;
  close(fd);
  if (rc != 0) RaiseErrno(err, dos_directory);
}

std::string TemporaryNameFor(const std::string& dos_name) {
  size_t dir_end = dos_name.find_last_of("\\/:");
  size_t dot = dos_name.rfind('.');
  bool has_extension = dot != std::string::npos && (dir_end == std::string::npos || dot > dir_end);
  std::string stem = has_extension ? dos_name.substr(0, dot) : dos_name;
  std::string temp = stem + ".$$$";
  return temp == dos_name ? stem + ".$$1" : temp;
}

void AppendWhole(const std::string& dos_name, std::string_view bytes) {
  BinaryFile file(dos_name, BinaryFile::Mode::kReadWrite);
  const uint64_t before = file.Length();
  file.Seek(before);
  try {
    file.Write(bytes);
    file.Close();
  } catch (...) {
    std::string host = HostPath(dos_name);
    if (truncate(host.c_str(), static_cast<off_t>(before)) != 0) {
      // Nothing more can be done here; the write's own error is reported.
    }
    throw;
  }
}

namespace {

// What a replacement writes: the file a symlink leads to (so the link stays a
// link), or the name itself. A name that exists but is no regular file is
// returned as it is with `regular` false.
std::string ReplacementTarget(const std::string& dos_name, bool* regular) {
  std::string host = HostPath(dos_name);
  *regular = true;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return dos_name;  // new: written as named
  if (S_ISLNK(st.st_mode)) {
    char* resolved = realpath(host.c_str(), nullptr);
    if (resolved == nullptr) {
      // A dangling link: its target is created where it points.
      std::vector<char> target(4096);
      ssize_t n = readlink(host.c_str(), target.data(), target.size() - 1);
      if (n <= 0) RaiseFileErrno(errno, dos_name, host);
      std::string t(target.data(), static_cast<size_t>(n));
      if (t[0] != '/') t = HostParentDirectory(host) + "/" + t;
      return t;
    }
    host = resolved;
    free(resolved);
    if (stat(host.c_str(), &st) != 0) return host;
  }
  *regular = S_ISREG(st.st_mode);
  return host == HostPath(dos_name) ? dos_name : host;
}

}  // namespace

void ReplaceWholeFile(const std::string& dos_name, std::string_view bytes) {
  bool regular = true;
  const std::string target = ReplacementTarget(dos_name, &regular);
  if (!regular) {
    // A device (/dev/null) is written in place; anything else that is not a
    // file (a FIFO, a directory) is never replaced by one.
    struct stat st;
    if (stat(HostPath(target).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      BinaryFile device(target, BinaryFile::Mode::kReadWrite);
      device.Write(bytes);
      device.Close();
      return;
    }
    Raise(kPathFileAccess, dos_name);
  }
  const std::string temp = TemporaryNameFor(target);
  try {
    BinaryFile file(temp, BinaryFile::Mode::kCreate);
    file.Write(bytes);
    file.Sync();
    file.Close();
    ReplaceFile(temp, target);
  } catch (...) {
    // A full disk leaves nothing half-written behind, not even the temporary.
    std::string host = HostPath(temp);
    unlink(host.c_str());
    throw;
  }
  SyncDirectoryOf(target);
}

}  // namespace quasp::platform
