// One buffer window per file serves reads and writes alike: a read fills it,
// a write changes it in place and marks the bytes dirty, and the dirty bytes
// go to the file before the window moves, on Flush and on Close.
#include "platform/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/dos_path.h"
#include "platform/error.h"

namespace quasp::platform {

BinaryFile::~BinaryFile() {
  // Callers that must know whether the last bytes arrived call Close().
  try {
    Close();
  } catch (...) {
  }
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept { MoveFrom(other); }

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {
    }
    MoveFrom(other);
  }
  return *this;
}

void BinaryFile::MoveFrom(BinaryFile& other) noexcept {
  fd_ = other.fd_;
  name_ = std::move(other.name_);
  host_ = std::move(other.host_);
  pos_ = other.pos_;
  buf_ = std::move(other.buf_);
  buf_start_ = other.buf_start_;
  length_ = other.length_;
  unsynced_ = other.unsynced_;
  device_ = other.device_;
  buf_len_ = other.buf_len_;
  dirty_ = other.dirty_;
  dirty_from_ = other.dirty_from_;
  dirty_to_ = other.dirty_to_;
  after_ = other.after_;
  lost_errno_ = other.lost_errno_;
  other.after_ = nullptr;
  other.fd_ = -1;
  other.buf_len_ = 0;
  other.dirty_ = false;
}

void BinaryFile::Open(const std::string& dos_name, Mode mode) {
  Close();
  name_ = dos_name;
  host_ = HostPath(dos_name);
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    // Opening a FIFO for reading waits for a writer, unless non-blocking.
    case Mode::kReadRegular:
      flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
      break;
    case Mode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case Mode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd = open(host_.c_str(), flags, 0666);
  if (fd < 0) RaiseFileErrno(errno, name_, host_);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    RaiseErrno(err, name_);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    Raise(kPathFileAccess, name_, std::strerror(EISDIR));  // Linux opens a directory for reading
  }
  if (mode == Mode::kReadRegular) KeepOnlyRegular(fd, st);
  fd_ = fd;
  device_ = static_cast<uint64_t>(st.st_dev);
  lost_errno_ = 0;
  length_ = static_cast<uint64_t>(st.st_size);
  unsynced_ = mode == Mode::kCreate || mode == Mode::kCreateExclusive;
  pos_ = 0;
  buf_start_ = 0;
  buf_len_ = 0;
  dirty_ = false;
}

namespace {

std::string NotRegularReason(mode_t mode) {
  const char* kind = S_ISFIFO(mode)   ? "A FIFO"
                     : S_ISCHR(mode)  ? "A character device"
                     : S_ISBLK(mode)  ? "A block device"
                     : S_ISSOCK(mode) ? "A socket"
                                      : "Something";
  return std::string(kind) + ", not a regular file";
}

}  // namespace

void BinaryFile::KeepOnlyRegular(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    Raise(kPathFileAccess, name_, NotRegularReason(st.st_mode));
  }
  // Reads of a regular file never wait; the flag goes all the same, so the
  // reads below need not know of it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    RaiseErrno(err, name_);
  }
}

bool BinaryFile::TryCreateExclusive(const std::string& dos_name) {
  Close();
  std::string host = HostPath(dos_name);
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) return false;
  try {
    Open(dos_name, Mode::kCreateExclusive);
  } catch (const RuntimeError&) {
    // Someone else took the name between the look and the create.
    if (lstat(host.c_str(), &st) == 0) return false;
    throw;
  }
  return true;
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    FlushWrites();
  } catch (...) {
    fd_ = -1;
    if (lost_errno_ == 0) lost_errno_ = EIO;
    close(fd);
    throw;
  }
  fd_ = -1;
  buf_len_ = 0;
  if (close(fd) != 0 && errno != EINTR) RaiseErrno(errno, name_);
}

void BinaryFile::Flush() {
  if (fd_ >= 0) {
    FlushWrites();
  } else if (lost_errno_ != 0) {
    // Closed with writes that never arrived: a file ordered after this one
    // must not write its own either.
    Fail(lost_errno_);
  }
}

void BinaryFile::Fail(int err) { RaiseErrno(err, name_); }

void BinaryFile::WriteAllAt(const char* p, size_t left, uint64_t at) {
  while (left > 0) {
    ssize_t n = pwrite(fd_, p, left, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      lost_errno_ = errno;
      Fail(errno);
    }
    p += n;
    at += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
    unsynced_ = true;
  }
}

void BinaryFile::FlushWrites() {
  if (!dirty_) return;
  if (after_ != nullptr) after_->Flush();
  WriteAllAt(buf_.get() + (dirty_from_ - buf_start_), dirty_to_ - dirty_from_, dirty_from_);
  dirty_ = false;
  lost_errno_ = 0;
}

// Not zero-filled: only the bytes [0, buf_len_) are ever read, and reads and
// writes keep them the file's. A small file opened for one short write then
// costs no 64 KB of zeroes.
void BinaryFile::AllocateBuffer() { buf_ = std::make_unique_for_overwrite<char[]>(kBufferSize); }

void BinaryFile::FillBuffer() {
  FlushWrites();
  if (!buf_) AllocateBuffer();
  buf_start_ = pos_;
  buf_len_ = 0;
  while (buf_len_ < kBufferSize) {
    ssize_t n = pread(fd_, buf_.get() + buf_len_, kBufferSize - buf_len_,
                      static_cast<off_t>(buf_start_ + buf_len_));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    buf_len_ += static_cast<size_t>(n);
  }
}

size_t BinaryFile::Read(void* buf, size_t n) {
  if (fd_ < 0) Fail(EBADF);
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
      FillBuffer();
      if (buf_len_ == 0) break;  // end of the file
    }
    size_t offset = pos_ - buf_start_;
    size_t take = std::min(n - done, buf_len_ - offset);
    std::memcpy(out + done, buf_.get() + offset, take);
    done += take;
    pos_ += take;
  }
  return done;
}

void BinaryFile::ReadZeroFill(void* buf, size_t n) {
  size_t got = Read(buf, n);
  std::memset(static_cast<char*>(buf) + got, 0, n - got);
}

void BinaryFile::ReadExact(void* buf, size_t n) {
  if (Read(buf, n) != n) Raise(kInputPastEnd, name_);
}

std::string BinaryFile::ReadString(size_t n) {
  std::string s(n, '\0');
  ReadZeroFill(s.data(), n);
  return s;
}

int BinaryFile::ReadByte() {
  if (pos_ >= buf_start_ && pos_ < buf_start_ + buf_len_) {
    return static_cast<unsigned char>(buf_[pos_++ - buf_start_]);
  }
  unsigned char b;
  return Read(&b, 1) == 1 ? b : -1;
}

bool BinaryFile::ReadToNul(size_t keep, std::string* kept) {
  if (fd_ < 0) Fail(EBADF);
  kept->clear();
  while (true) {
    if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
      FillBuffer();
      if (buf_len_ == 0) return false;  // the end of the file
    }
    const char* from = buf_.get() + (pos_ - buf_start_);
    const size_t left = buf_len_ - (pos_ - buf_start_);
    const char* nul = static_cast<const char*>(std::memchr(from, '\0', left));
    const size_t n = nul == nullptr ? left : static_cast<size_t>(nul - from);
    if (kept->size() < keep) kept->append(from, std::min(n, keep - kept->size()));
    pos_ += n;
    if (nul != nullptr) {
      pos_ += 1;
      return true;
    }
  }
}

size_t BinaryFile::ReadAt(uint64_t pos, void* buf, size_t n) {
  if (fd_ < 0) Fail(EBADF);
  if (pos >= buf_start_ && pos + n <= buf_start_ + buf_len_) {
    std::memcpy(buf, buf_.get() + (pos - buf_start_), n);
    return n;
  }
  // Bytes still in the buffer must be in the file before it is read there.
  if (dirty_ && pos < dirty_to_ && pos + n > dirty_from_) FlushWrites();
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void BinaryFile::Write(const void* buf, size_t n) {
  if (fd_ < 0) Fail(EBADF);
  const char* in = static_cast<const char*>(buf);
  while (n > 0) {
    // The window can take the bytes when they start inside it or right
    // after its end and there is room; otherwise it moves to the position.
    bool fits =
        pos_ >= buf_start_ && pos_ <= buf_start_ + buf_len_ && pos_ < buf_start_ + kBufferSize;
    if (!fits || !buf_) {
      FlushWrites();
      if (!buf_) AllocateBuffer();
      buf_start_ = pos_;
      buf_len_ = 0;
    }
    size_t offset = pos_ - buf_start_;
    size_t take = std::min(n, kBufferSize - offset);
    std::memcpy(buf_.get() + offset, in, take);
    if (!dirty_) {
      dirty_ = true;
      dirty_from_ = pos_;
      dirty_to_ = pos_ + take;
    } else {
      dirty_from_ = std::min(dirty_from_, pos_);
      dirty_to_ = std::max(dirty_to_, pos_ + take);
    }
    buf_len_ = std::max(buf_len_, offset + take);
    pos_ += take;
    length_ = std::max(length_, pos_);
    in += take;
    n -= take;
  }
}

void BinaryFile::WriteThrough(uint64_t pos, std::string_view bytes) {
  if (fd_ < 0) Fail(EBADF);
  if (after_ != nullptr) after_->Flush();
  FlushWrites();
  WriteAllAt(bytes.data(), bytes.size(), pos);
  lost_errno_ = 0;
  length_ = std::max(length_, pos + bytes.size());
  // The window keeps the file's bytes where the two meet.
  const uint64_t from = std::max(pos, buf_start_);
  const uint64_t to = std::min(pos + bytes.size(), buf_start_ + buf_len_);
  if (from < to)
    std::memcpy(buf_.get() + (from - buf_start_), bytes.data() + (from - pos), to - from);
}

void BinaryFile::Seek(uint64_t pos) { pos_ = pos; }

uint64_t BinaryFile::Length() {
  if (fd_ < 0) Fail(EBADF);
  return length_;
}

uint64_t BinaryFile::LengthOnDisk() {
  if (fd_ < 0) Fail(EBADF);
  // The end as the system knows it; cheaper than a stat, and reads and
  // writes here go by their own offsets, not by the descriptor's.
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) Fail(errno);
  length_ = static_cast<uint64_t>(end);
  if (dirty_) length_ = std::max(length_, dirty_to_);
  return length_;
}

void BinaryFile::Truncate(uint64_t length) {
  if (fd_ < 0) Fail(EBADF);
  FlushWrites();
  if (ftruncate(fd_, static_cast<off_t>(length)) != 0) Fail(errno);
  length_ = length;
  unsynced_ = true;
  if (length < buf_start_) {
    buf_len_ = 0;
  } else if (length < buf_start_ + buf_len_) {
    buf_len_ = static_cast<size_t>(length - buf_start_);
  }
}

void BinaryFile::Sync() {
  if (fd_ < 0) Fail(EBADF);
  FlushWrites();
  if (!unsynced_) return;  // nothing written through this handle since
  if (fsync(fd_) != 0) Fail(errno);
  unsynced_ = false;
}

void BinaryFile::SyncAll(const std::vector<BinaryFile*>& files) {
  // Sharing pays from this many files of one file system on (two bases).
  constexpr size_t kShareFrom = 4;
  std::map<uint64_t, std::vector<BinaryFile*>> by_device;
  for (BinaryFile* f : files) {
    if (f->fd_ < 0) continue;
    f->FlushWrites();
    if (f->unsynced_) by_device[f->device_].push_back(f);
  }
  for (auto& [device, written] : by_device) {
    if (written.size() >= kShareFrom) {
      if (syncfs(written.front()->fd_) != 0) written.front()->Fail(errno);
      for (BinaryFile* f : written) f->unsynced_ = false;
    } else {
      for (BinaryFile* f : written) f->Sync();
    }
  }
}

}  // namespace quasp::platform
