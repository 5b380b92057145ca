// Directory search and whole-file operations on DOS paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::platform {

inline constexpr int kAttrFiles = 7;         // normal, read-only, hidden, system
inline constexpr int kAttrDirectories = 16;  // directories as well as files
inline constexpr uint8_t kAttrDirectoryBit = 0x10;
inline constexpr uint8_t kAttrArchiveBit = 0x20;

struct FoundFile {
  std::string name;  // upper case, as DOS returns it
  uint8_t attribute = 0;
  uint32_t size = 0;
  uint16_t date = 0;  // DOS date of the modification time (local time)
  uint16_t time = 0;  // DOS time, seconds halved
};

// DOS wildcard match of one name (no directory part) against a mask such as
// "*.PKT", "MSG?001.$$$", "*.*": name and extension matched separately,
// case-insensitively; "*.*" matches every name, also one without a dot.
bool WildcardMatch(std::string_view mask, std::string_view name);

// The entries of the directory part of `pattern` whose names match its last
// component, oldest modification time first, then by name: the order in
// which DOS's directory gives files that were written once (a Linux
// directory's own order is a hash order). Mask 7 lists regular files; mask 16
// lists directories and files. A missing directory gives an empty list.
std::vector<FoundFile> FindMatching(std::string_view pattern, int mask);

// An entry of a directory as it is on disk, not followed if it is a link.
struct RawEntry {
  enum class Kind { kRegular, kDirectory, kSymlink, kOther };
  std::string name;  // the bytes of the name, case kept
  Kind kind = Kind::kOther;
};
// Every entry of `dos_directory` but "." and ".."; empty when it is missing.
std::vector<RawEntry> ListRawEntries(const std::string& dos_directory);
// Renames the entry named `raw_name` (taken as bytes, never as a path) of
// `dos_directory` to `new_name` in the same directory; false when `new_name`
// exists. Other failures raise.
bool RenameRawEntry(const std::string& dos_directory, const std::string& raw_name,
                    const std::string& new_name);
// Removes the entry (a file or a link, never what a link points to).
void RemoveRawEntry(const std::string& dos_directory, const std::string& raw_name);

// Packed DOS date and time of a host time_t in local time.
uint16_t DosDate(int64_t unix_time);
uint16_t DosTime(int64_t unix_time);

// What tells one version of a file from another: size, modification time to
// the nanosecond, and the file's identity on its device.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};
// The stamp of the file a DOS path names (exists false when there is none).
FileStamp StampOf(const std::string& dos_name);

void DeleteFile(const std::string& dos_name);                     // raises on failure
void RenameFile(const std::string& from, const std::string& to);  // raises; `to` must not exist
// Like RenameFile, but returns false instead of raising when `to` exists.
bool TryRenameFile(const std::string& from, const std::string& to);
// Moves the file `from` to `to` (which must not exist), its modification time
// kept. Within one file system it is RenameFile. Between two (rename fails
// with EXDEV) it goes through `holding`, a directory on `to`'s file system
// that holds nothing but these moves, in steps that each leave the file
// whole in one place: copied to holding\NAME.$$$, synced, renamed to
// holding\NAME; then `from` is deleted and its directory synced; then
// holding\NAME is renamed to `to`. A run stopped between the steps leaves
// what SettleHeldMoves puts right.
void MoveFile(const std::string& from, const std::string& to, const std::string& holding);
// Settles the moves from `from_dir` that a stopped run left in `holding`: a
// copy not yet whole (NAME.$$$) is removed, its original still being in
// `from_dir`; a whole one's original (the file of its name in `from_dir`
// holding the same bytes) is deleted if it is still there. Returns the whole
// copies' names, for the caller to rename from `holding` to where they go.
std::vector<std::string> SettleHeldMoves(const std::string& from_dir, const std::string& holding);
// Renames over an existing `to` (atomic replace), for temp-file-and-rename.
void ReplaceFile(const std::string& from, const std::string& to);
void MakeDirectory(const std::string& dos_name);  // one level; raises
bool PathExists(const std::string& dos_name);
// Removes the directory `dos_dir` when it is there and empty.
void RemoveDirectoryIfEmpty(const std::string& dos_dir);
// fsyncs the directory that holds `dos_name`, so a rename into it is durable.
void SyncDirectoryOf(const std::string& dos_name);
// fsyncs the host directory `host_dir` (one whose names came from elsewhere
// and are never resolved as DOS paths); failures name `dos_name`.
void SyncHostDirectory(const std::string& host_dir, const std::string& dos_name);
// fsyncs the file itself (written by another program, say).
void SyncFile(const std::string& dos_name);

// The temporary name a file is written under before it replaces `dos_name`:
// its extension replaced by "$$$" (QUASP.QSP -> QUASP.$$$), beside it.
std::string TemporaryNameFor(const std::string& dos_name);
// Replaces `dos_name` whole with `bytes` through its temporary name, so that
// an interrupted run or a full disk never leaves it half-written (a failed
// write removes the temporary again). Through a symlink the link's target is
// replaced, beside it. A character device (/dev/null) is written in place;
// any other name that is not a regular file is refused with error 75.
void ReplaceWholeFile(const std::string& dos_name, std::string_view bytes);
// Appends `bytes` to the file (created when missing) in one write; when the
// write fails (a full disk) the file is cut back to its length before, so it
// never ends in a torn piece.
void AppendWhole(const std::string& dos_name, std::string_view bytes);

// Makes every write to the file system that holds `dos_directory` durable
// (one syncfs: far cheaper than an fsync of each file written).
void SyncFileSystemOf(const std::string& dos_directory);

}  // namespace quasp::platform
