// The duplicate database in the SYSTEM directory: MSGID.QSP (the keys, back
// to back), MSGIDPTR.QSP (per key its 1-based position in MSGID.QSP, 32-bit,
// and its length, 16-bit) and MSGIDFST.QSP (per key StringHash16 of it, the
// index). Entry i of the index, record i and the i-th key belong together,
// oldest first. It is opened and trimmed at every start and stays open.
//
// Crash safety: new keys are buffered; the tosser hands them to the system
// at each checkpoint (HandDupesToSystem) and rolls back, when it resumes,
// the keys added after its last checkpoint (RollBackDupes), whose messages
// it reads again. FlushDupeDatabase adds an fsync for power loss.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Opens the three files (created empty when missing), trims them to the
// newest four fifths of DUPERECORDS when they hold more than DUPERECORDS
// entries and `trim` allows it (the trimmed files are written beside them
// and renamed into place), and builds the lookup over them.
void OpenDupeDatabase(Trim trim = Trim::kWhenOverLimit);

enum class DupeCheck { kNew, kDuplicate };

// kNew when `key` is new (it has then been added), kDuplicate when an entry
// holds the same key byte for byte. Entries whose record points outside MSGID.QSP
// match nothing. Constant time per call apart from real duplicates.
DupeCheck CheckAndAddDupe(std::string_view key);

// Makes everything added so far durable (fsync of the three files); call it
// before a checkpoint records that messages are done.
void FlushDupeDatabase();

// Hands the buffered keys to the system: keys, then pointer records, then
// hashes (the hash is what makes an entry count).
void HandDupesToSystem();

// The number of entries in the files. A checkpoint records it; the next run
// rolls back to it before any trim has renumbered the entries.
int32_t DupeSerial();
// Removes every entry from serial number `serial` on (entries added since
// DupeSerial() returned it); nothing when there are none.
void RollBackDupes(int32_t serial);

// Closes the files and drops the index. Safe when not open.
void CloseDupeDatabase();

// The index as the bytes of MSGIDFST.QSP (two per entry), for the swap file:
// read from the file when asked and dropped by the next CheckAndAddDupe.
// The lookup never depends on it; the files are what it is rebuilt from.
std::string& DupeIndex();
// Frees the lookup (and the index copy); the files stay open. The next
// CheckAndAddDupe rebuilds it from the files, so a new key is never put
// over an older entry.
void ReleaseDupeIndex();

// Entries in the database (the index as on disk).
int32_t DupeEntryCount();

}  // namespace quasp::dupes
