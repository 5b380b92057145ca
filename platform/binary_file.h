// A buffered binary file addressed by a DOS path. Every failure raises the
// program's RuntimeError with the DOS-style number and the file's DOS name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace quasp::platform {

class BinaryFile {
 public:
  enum class Mode {
    kRead,  // existing file, read only
    // An existing regular file, read only. Anything else (a FIFO nobody
    // writes, a terminal, a socket) is refused with RuntimeError 75 before
    // a read could wait on it for ever; the open itself never waits.
    kReadRegular,
    kReadWrite,        // read and write, created empty when missing
    kCreate,           // created, or an existing file cut to length 0
    kCreateExclusive,  // created; RuntimeError 75 when it already exists
  };

  BinaryFile() = default;
  BinaryFile(const std::string& dos_name, Mode mode) { Open(dos_name, mode); }
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  void Open(const std::string& dos_name, Mode mode);
  // Like Open with kCreateExclusive, but returns false instead of raising
  // when the file already exists.
  bool TryCreateExclusive(const std::string& dos_name);
  bool IsOpen() const { return fd_ >= 0; }
  // Flushes and closes; does nothing when not open.
  void Close();

  // Reads up to n bytes at the current position; returns the count read
  // (less than n only at the end of the file).
  size_t Read(void* buf, size_t n);
  // Reads exactly n bytes; the bytes past the end of the file are zero.
  void ReadZeroFill(void* buf, size_t n);
  // Reads exactly n bytes; RuntimeError 62 when the file ends first.
  void ReadExact(void* buf, size_t n);
  std::string ReadString(size_t n);  // ReadZeroFill into a string of n bytes
  // One byte, or -1 at the end of the file.
  int ReadByte();
  // Reads up to and past the next NUL byte, keeping the first `keep` bytes
  // before it in `kept`. False when the file ends first (everything up to
  // the end is then read, and kept as far as `keep` allows).
  bool ReadToNul(size_t keep, std::string* kept);
  // Reads up to n bytes at `pos` without moving the position or the buffer
  // window: for scattered small reads (duplicate keys) that would otherwise
  // refill the whole buffer each time. Returns the count read.
  size_t ReadAt(uint64_t pos, void* buf, size_t n);

  void Write(const void* buf, size_t n);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Writes `bytes` at `pos` straight to the system, not through the buffer
  // (a caller that gathered them already saves a copy), in the order of
  // WriteAfter and after this file's own buffered bytes. The position is
  // kept; reads see the bytes.
  void WriteThrough(uint64_t pos, std::string_view bytes);
  void WriteByte(uint8_t b) { Write(&b, 1); }

  void Seek(uint64_t pos);
  uint64_t Position() const { return pos_; }
  uint64_t Length();
  // Asks the system for the file's length, as another program may have
  // written to the file meanwhile, and knows it from then on (buffered bytes
  // past it count too). Changes nothing in the file.
  uint64_t LengthOnDisk();
  // Cuts or extends the file to `length` bytes; the position is kept.
  void Truncate(uint64_t length);
  // Flushes the buffer and makes the data durable (fsync); no system call
  // when nothing was written through this handle since the last Sync.
  void Sync();
  // Makes the writes of all `files` durable (closed ones are left out). Where
  // many written files share a file system, one syncfs serves them all:
  // a hundred fsyncs would each wait for the disk on their own.
  static void SyncAll(const std::vector<BinaryFile*>& files);
  // Hands the buffered writes to the system. On a file closed after its
  // writes failed, raises that failure again.
  void Flush();
  // Orders writes across two files: no byte written here reaches the system
  // before those written to `first` until then (`first` is flushed before
  // this file writes any of its own through). nullptr: no order. `first`
  // must outlive the order.
  void WriteAfter(BinaryFile* first) { after_ = first; }

  const std::string& name() const { return name_; }
  // Written through this handle (buffered or handed to the system) since it
  // was opened or last synced.
  bool Unsynced() const { return unsynced_ || dirty_; }
  // The file system the file is on (st_dev), while open.
  uint64_t device() const { return device_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // For kReadRegular: closes `fd` and raises 75 unless `st` is a regular
  // file's; clears O_NONBLOCK otherwise.
  void KeepOnlyRegular(int fd, const struct stat& st);
  void AllocateBuffer();
  void FillBuffer();
  void FlushWrites();
  // pwrite of all `n` bytes at `at`, EINTR retried; a failure raises.
  void WriteAllAt(const char* p, size_t n, uint64_t at);
  [[noreturn]] void Fail(int err);
  void MoveFrom(BinaryFile& other) noexcept;

  int fd_ = -1;
  std::string name_;  // the DOS name, for error reports
  std::string host_;  // the host path it resolved to
  uint64_t pos_ = 0;  // logical position
  // The file's length as this handle knows it: its size when opened, grown by
  // this handle's writes. The program keeps one handle on a file at a time,
  // so asking the system on every call would only cost a system call.
  uint64_t length_ = 0;
  bool unsynced_ = false;  // written since opened or last synced
  uint64_t device_ = 0;    // the file system it is on
  // Buffer window: buf_ holds the file's bytes [buf_start_, buf_start_ +
  // buf_len_) as the program sees them, buffered writes included.
  std::unique_ptr<char[]> buf_;
  uint64_t buf_start_ = 0;
  size_t buf_len_ = 0;
  BinaryFile* after_ = nullptr;             // flushed before this file's writes
  int lost_errno_ = 0;                      // why the last flush failed; 0 when it did not
  bool dirty_ = false;                      // buf_ holds bytes not yet written
  uint64_t dirty_from_ = 0, dirty_to_ = 0;  // dirty range, file offsets
};

}  // namespace quasp::platform
