// The duplicate database in the SYSTEM directory: MSGID.QSP (the keys, back
// to back), MSGIDPTR.QSP (per key its 1-based position in MSGID.QSP, 32-bit,
// and its length, 16-bit) and MSGIDFST.QSP (per key StringHash16 of it, the
// index). Entry i of the index, record i and the i-th key belong together,
// oldest first. It is opened and trimmed at every start and stays open.
//
// Crash safety: new keys are buffered; the tosser hands them to the system
// at each checkpoint (HandToSystem) and rolls back, when it resumes,
// the keys added after its last checkpoint (RollBack), whose messages
// it reads again. Flush adds an fsync for power loss.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dupes/dupe_lookup.h"
#include "platform/binary_file.h"

namespace quasp::dupes {

inline constexpr const char* kDupeKeysName = "MSGID.QSP";
inline constexpr const char* kDupePointersName = "MSGIDPTR.QSP";
inline constexpr const char* kDupeIndexName = "MSGIDFST.QSP";
inline constexpr size_t kDupePointerSize = 6;

enum class Trim {
  kWhenOverLimit,
  // An interrupted toss has a checkpoint naming entries by number: the
  // entries stay numbered as it left them until its packet is tossed.
  kDeferred,
};

enum class DupeCheck { kNew, kDuplicate };

// What the database shows while it works; the caller draws it.
struct DupeProgress {
  std::function<void()> trim_started;   // a trim begins
  std::function<void(int)> trimmed;     // share of the trim written, 0..50
  std::function<void(bool)> comparing;  // true while a stored key is read back
};

class DupeDatabase {
 public:
  struct Files {
    std::string system;  // the SYSTEM directory the files are in
    platform::BinaryFile keys, pointers, hashes;
    uint64_t keys_end = 0;
    int32_t count = 0;  // entries in MSGIDFST.QSP
    DupeLookup lookup;  // over the entries; released around programs
    std::string index;  // a copy of MSGIDFST.QSP for the swap file
    std::string key;    // a stored key read back to compare
  };

  void SetProgress(DupeProgress progress) { progress_ = std::move(progress); }

  // Opens the three files in `system` (created empty when missing), trims
  // them to the newest four fifths of `limit` (DUPERECORDS) when they hold
  // more than `limit` entries and `trim` allows it (the trimmed files are
  // written beside them and renamed into place), and builds the lookup over
  // them.
  void Open(std::string system, int32_t limit, Trim trim = Trim::kWhenOverLimit);

  // kNew when `key` is new (it has then been added), kDuplicate when an entry
  // holds the same key byte for byte. Entries whose record points outside
  // MSGID.QSP match nothing. Constant time per call apart from real
  // duplicates.
  DupeCheck CheckAndAdd(std::string_view key);

  // Makes everything added so far durable (fsync of the three files); call
  // it before a checkpoint records that messages are done.
  void Flush();

  // Hands the buffered keys to the system: keys, then pointer records, then
  // hashes (the hash is what makes an entry count).
  void HandToSystem();

  // The number of entries in the files. A checkpoint records it; the next
  // run rolls back to it before any trim has renumbered the entries.
  int32_t Serial() const;
  // Removes every entry from serial number `serial` on (entries added since
  // Serial() returned it); nothing when there are none.
  void RollBack(int32_t serial);

  // Closes the files and drops the index. Safe when not open.
  void Close();

  // The index as the bytes of MSGIDFST.QSP (two per entry), for the swap
  // file: read from the file when asked and dropped by the next CheckAndAdd.
  // The lookup never depends on it; the files are what it is rebuilt from.
  std::string& Index();
  // Frees the lookup (and the index copy); the files stay open. The next
  // CheckAndAdd rebuilds it from the files, so a new key is never put over
  // an older entry.
  void ReleaseIndex();

  // Entries in the database (the index as on disk).
  int32_t EntryCount() const;

 private:
  Files files_;
  DupeProgress progress_;
};

}  // namespace quasp::dupes
