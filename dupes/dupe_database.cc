// The duplicate database. Besides the files it keeps a lookup (DupeLookup):
// per hash value a chain of its entries and per entry an 8-bit mark of the
// key. A question walks only the entries with the wanted hash and reads a
// record and a key from disk only when the mark agrees, so the cost per
// message stays flat however large the database grows, with exactly the
// answers of a scan of the whole index.
#include "dupes/dupe_database.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dupes/dupe_lookup.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::dupes {

using frame::Step;
using platform::BinaryFile;

namespace {

using Database = DupeDatabase::Files;

std::string SystemFile(const Database& db, const char* name) { return db.system + name; }

// The key a pointer record names. Bytes past the end of MSGID.QSP read as
// NUL, as they always have, for the trim.
std::string ReadKey(BinaryFile& keys, int32_t position, uint16_t length) {
  if (position < 1) return std::string(length, '\0');
  keys.Seek(static_cast<uint64_t>(position) - 1);
  return keys.ReadString(length);
}

bool OnFile(const Database& db, int32_t position, uint16_t length) {
  return position >= 1 && static_cast<uint64_t>(position) - 1 + length <= db.keys_end;
}

void DecodePointer(const char* record, int32_t* position, uint16_t* length) {
  *position = platform::DecodeInt32(record);
  *length = platform::DecodeFixed16(record + 4);
}

void ReadPointer(BinaryFile& pointers, int32_t i, int32_t* position, uint16_t* length) {
  char record[kDupePointerSize];
  pointers.Seek(static_cast<uint64_t>(i) * kDupePointerSize);
  pointers.ReadZeroFill(record, sizeof record);
  DecodePointer(record, position, length);
}

// Reads `n` bytes at `at` without moving the file's window; past the end
// they are zero.
void ReadAtZeroFill(BinaryFile& file, uint64_t at, char* out, size_t n) {
  size_t got = file.ReadAt(at, out, n);
  std::memset(out + got, 0, n - got);
}

// Whether entry `i` holds `key` byte for byte: its record and key read back
// from the files.
bool Holds(Database& db, int32_t i, std::string_view key) {
  char record[kDupePointerSize];
  ReadAtZeroFill(db.pointers, static_cast<uint64_t>(i) * kDupePointerSize, record, sizeof record);
  int32_t position;
  uint16_t length;
  DecodePointer(record, &position, &length);
  if (length != key.size() || !OnFile(db, position, length)) return false;
  db.key.resize(length);
  db.keys.ReadAt(static_cast<uint64_t>(position) - 1, db.key.data(), length);
  return db.key == key;
}

// The lookup from the files: the first 2 x count bytes of MSGIDFST.QSP (an
// odd trailing byte is no entry), the pointer records and the keys, all
// read in batches: the keys of a batch that lie back to back, as the
// database writes them, with one read. An entry whose key does not lie
// within MSGID.QSP matches nothing.
// What a checked load found: entries whose stored hash was not their key's
// (put right on disk from the key, which is what a match compares), and
// entries whose key does not lie within MSGID.QSP (lost: they match nothing).
struct LoadCheck {
  int32_t repaired = 0;
  int32_t unreadable = 0;
};

void LoadIndex(Database& db, LoadCheck* check = nullptr) {
  frame::StepScope step(5306);
  db.lookup.Reset();
  constexpr int32_t kBatch = 4096;
  constexpr uint64_t kSpanLimit = 1 << 20;  // keys read at once, in bytes
  char hashes[2 * kBatch];
  char records[kDupePointerSize * kBatch];
  int32_t positions[kBatch];
  uint16_t lengths[kBatch];
  std::string span, key;
  for (int32_t at = 0; at < db.count; at += kBatch) {
    const int32_t n = std::min(kBatch, db.count - at);
    ReadAtZeroFill(db.hashes, 2 * static_cast<uint64_t>(at), hashes, 2 * static_cast<size_t>(n));
    ReadAtZeroFill(db.pointers, static_cast<uint64_t>(at) * kDupePointerSize, records,
                   kDupePointerSize * static_cast<size_t>(n));
    bool back_to_back = true;
    for (int32_t i = 0; i < n; ++i) {
      DecodePointer(records + kDupePointerSize * i, &positions[i], &lengths[i]);
      if (i > 0 && positions[i] != int64_t{positions[i - 1]} + lengths[i - 1]) back_to_back = false;
    }
    // One read for the batch when its keys lie back to back within the file.
    const int32_t first = positions[0];
    const uint64_t end = static_cast<uint64_t>(positions[n - 1]) - 1 + lengths[n - 1];
    const bool one_read = back_to_back && OnFile(db, first, lengths[0]) && end <= db.keys_end &&
                          end - (static_cast<uint64_t>(first) - 1) <= kSpanLimit;
    if (one_read) {
      span.resize(end - (static_cast<uint64_t>(first) - 1));
      ReadAtZeroFill(db.keys, static_cast<uint64_t>(first) - 1, span.data(), span.size());
    }
    for (int32_t i = 0; i < n; ++i) {
      if (!OnFile(db, positions[i], lengths[i])) {
        db.lookup.Skip();
        if (check != nullptr) ++check->unreadable;
        continue;
      }
      std::string_view bytes;
      if (one_read) {
        bytes =
            std::string_view(span).substr(static_cast<size_t>(positions[i] - first), lengths[i]);
      } else {
        key.resize(lengths[i]);
        db.keys.Seek(static_cast<uint64_t>(positions[i]) - 1);
        db.keys.ReadZeroFill(key.data(), lengths[i]);
        bytes = key;
      }
      uint16_t hash = platform::DecodeFixed16(hashes + 2 * i);
      if (check != nullptr && fido::StringHash16(bytes) != hash) {
        // A damaged index would hide the key from every question.
        hash = fido::StringHash16(bytes);
        char word[2];
        platform::EncodeFixed16(word, hash);
        db.hashes.Seek(2 * static_cast<uint64_t>(at + i));
        db.hashes.Write(word, sizeof word);
        ++check->repaired;
      }
      db.lookup.Add(hash, KeyMark(bytes));
    }
  }
}

void EnsureIndex(Database& db) {
  // The chains may have been released (swap) even when no entry exists.
  if (!db.lookup.loaded() || db.lookup.size() != db.count) LoadIndex(db);
}

void EncodePointer(int32_t position, uint16_t length, char* record) {
  platform::EncodeFixed32(record, static_cast<uint32_t>(position));
  platform::EncodeFixed16(record + 4, length);
}

// A trim is written to MSGID.$$$ (first), MSGIDPTR.$$$ and MSGIDFST.$$$,
// all made durable, then renamed into place starting with MSGID.$$$. So
// after an interruption: MSGID.$$$ present means the originals are intact
// and the leftovers go; otherwise the leftovers are complete and finish the
// renaming, and the three files always belong together.
void RecoverInterruptedTrim(const Database& db) {
  frame::StepScope step(5301);
  const std::string temps[3] = {SystemFile(db, "MSGID.$$$"), SystemFile(db, "MSGIDPTR.$$$"),
                                SystemFile(db, "MSGIDFST.$$$")};
  const std::string finals[3] = {SystemFile(db, kDupeKeysName), SystemFile(db, kDupePointersName),
                                 SystemFile(db, kDupeIndexName)};
  bool before_renaming = platform::PathExists(temps[0]);
  for (int i = 0; i < 3; ++i) {
    if (!platform::PathExists(temps[i])) continue;
    if (before_renaming) {
      platform::DeleteFile(temps[i]);
    } else {
      platform::ReplaceFile(temps[i], finals[i]);
    }
  }
}

void OpenFiles(Database& db) {
  frame::StepScope step(5302);
  db.keys.Open(SystemFile(db, kDupeKeysName), BinaryFile::Mode::kReadWrite);
  db.hashes.Open(SystemFile(db, kDupeIndexName), BinaryFile::Mode::kReadWrite);
  db.pointers.Open(SystemFile(db, kDupePointersName), BinaryFile::Mode::kReadWrite);
  db.count = static_cast<int32_t>(db.hashes.Length() / 2);
  db.keys_end = db.keys.Length();
}

void TrimTo(Database& db, int32_t keep, const DupeProgress& progress) {
  frame::StepScope step(5303);
  frame::ShowLine("", 15);
  if (progress.trim_started) progress.trim_started();
  frame::LogAndShow("Updating dupe records.");

  const std::string temp_keys = SystemFile(db, "MSGID.$$$");
  const std::string temp_pointers = SystemFile(db, "MSGIDPTR.$$$");
  const std::string temp_index = SystemFile(db, "MSGIDFST.$$$");
  BinaryFile new_keys(temp_keys, BinaryFile::Mode::kCreate);
  BinaryFile new_pointers(temp_pointers, BinaryFile::Mode::kCreate);
  BinaryFile new_index(temp_index, BinaryFile::Mode::kCreate);
  step.Next(5304);
  int32_t written = 0;
  for (int32_t r = 0; r < keep; ++r) {
    int32_t position;
    uint16_t length;
    ReadPointer(db.pointers, db.count - keep + r, &position, &length);
    std::string key = ReadKey(db.keys, position, length);
    std::string hash;
    platform::PutFixed16(&hash, fido::StringHash16(key));
    new_index.Write(hash);
    new_keys.Write(key);
    char record[kDupePointerSize];
    EncodePointer(written + 1, length, record);
    new_pointers.Write(record, sizeof record);
    written += length;
    if (progress.trimmed) progress.trimmed(static_cast<int>(std::lround(50.0 * (r + 1) / keep)));
  }
  for (BinaryFile* f : {&new_keys, &new_pointers, &new_index}) {
    f->Sync();
    f->Close();
  }

  step.Next(5305);
  db.keys.Close();
  db.pointers.Close();
  db.hashes.Close();
  platform::ReplaceFile(temp_keys, SystemFile(db, kDupeKeysName));
  platform::ReplaceFile(temp_pointers, SystemFile(db, kDupePointersName));
  platform::ReplaceFile(temp_index, SystemFile(db, kDupeIndexName));
  platform::SyncDirectoryOf(SystemFile(db, kDupeKeysName));
  OpenFiles(db);
}

void ReportDamage(Database& db, const LoadCheck& check) {
  const std::string of = " of " + std::to_string(db.count) + " in the dupe database ";
  if (check.repaired != 0) {
    db.hashes.Flush();
    frame::LogAndShow("? " + std::to_string(check.repaired) + " entr(y/ies)" + of +
                      "had a damaged index word, rebuilt from their keys.");
  }
  if (check.unreadable != 0) {
    frame::LogAndShow("? " + std::to_string(check.unreadable) + " entr(y/ies)" + of +
                      "point outside MSGID.QSP: duplicates of their messages are not recognised.");
  }
}

}  // namespace

void DupeDatabase::Open(std::string system, int32_t limit, Trim trim) {
  Database& db = files_;
  Close();
  db.system = std::move(system);
  RecoverInterruptedTrim(db);
  OpenFiles(db);
  if (db.count > limit && trim == Trim::kWhenOverLimit) {
    // Four fifths, rounded: 1000 keeps 800. No limit keeps nothing.
    int32_t keep = static_cast<int32_t>(std::lround(limit - limit / 5.0));
    keep = std::max<int32_t>(0, keep);
    TrimTo(db, keep, progress_);
  }
  LoadCheck check;
  LoadIndex(db, &check);
  ReportDamage(db, check);
}

DupeCheck DupeDatabase::CheckAndAdd(std::string_view key) {
  Database& db = files_;
  frame::StepScope step(5307);
  EnsureIndex(db);
  if (!db.index.empty()) std::string().swap(db.index);  // the swap is over
  const uint16_t h = fido::StringHash16(key);
  const uint8_t mark = KeyMark(key);
  for (int32_t i = db.lookup.Newest(h); i != DupeLookup::kNone; i = db.lookup.Older(i)) {
    if (db.lookup.Mark(i) != mark) continue;
    if (progress_.comparing) progress_.comparing(true);
    bool same = Holds(db, i, key);
    if (progress_.comparing) progress_.comparing(false);
    if (same) return DupeCheck::kDuplicate;
  }

  // New: key, pointer record, hash, each handed to the system in that
  // order. The hash is what makes the entry count, so an interruption in
  // between leaves only bytes that the next open ignores or overwrites.
  step.Next(5308);
  const int32_t position = static_cast<int32_t>(db.keys_end + 1);
  const uint16_t length = static_cast<uint16_t>(key.size());
  db.keys.Seek(db.keys_end);
  db.keys.Write(key);
  db.keys_end += key.size();
  char record[kDupePointerSize];
  EncodePointer(position, length, record);
  db.pointers.Seek(static_cast<uint64_t>(db.count) * kDupePointerSize);
  db.pointers.Write(record, sizeof record);
  char hash[2];
  platform::EncodeFixed16(hash, h);
  db.hashes.Seek(2 * static_cast<uint64_t>(db.count));
  db.hashes.Write(hash, sizeof hash);

  db.lookup.Add(h, mark);
  db.count += 1;
  return DupeCheck::kNew;
}

void DupeDatabase::Flush() {
  Database& db = files_;
  frame::StepScope step(5309);
  for (BinaryFile* f : {&db.keys, &db.pointers, &db.hashes}) {
    if (f->IsOpen()) f->Sync();
  }
}

void DupeDatabase::HandToSystem() {
  Database& db = files_;
  frame::StepScope step(5310);
  for (BinaryFile* f : {&db.keys, &db.pointers, &db.hashes}) {
    if (f->IsOpen()) f->Flush();
  }
}

int32_t DupeDatabase::Serial() const { return files_.count; }

void DupeDatabase::RollBack(int32_t serial) {
  Database& db = files_;
  frame::StepScope step(5311);
  const int32_t keep = std::max<int32_t>(0, serial);
  if (keep >= db.count) return;
  // The key of the first entry removed starts where MSGID.QSP is cut; a
  // record that does not say so leaves the keys file as it is (the bytes
  // after the last kept key are then never pointed at).
  int32_t position;
  uint16_t length;
  ReadPointer(db.pointers, keep, &position, &length);
  if (position >= 1 && static_cast<uint64_t>(position) - 1 <= db.keys_end) {
    db.keys.Truncate(static_cast<uint64_t>(position) - 1);
    db.keys_end = static_cast<uint64_t>(position) - 1;
  }
  db.pointers.Truncate(static_cast<uint64_t>(keep) * kDupePointerSize);
  db.hashes.Truncate(2 * static_cast<uint64_t>(keep));
  db.count = keep;
  std::string().swap(db.index);
  LoadIndex(db);
}

void DupeDatabase::Close() {
  Database& db = files_;
  db.keys.Close();
  db.pointers.Close();
  db.hashes.Close();
  db.count = 0;
  db.keys_end = 0;
  ReleaseIndex();
}

std::string& DupeDatabase::Index() {
  Database& db = files_;
  if (db.index.empty() && db.hashes.IsOpen() && db.count > 0) {
    db.index.resize(2 * static_cast<size_t>(db.count));
    ReadAtZeroFill(db.hashes, 0, db.index.data(), db.index.size());
  }
  return db.index;
}

void DupeDatabase::ReleaseIndex() {
  Database& db = files_;
  std::string().swap(db.index);
  std::string().swap(db.key);
  db.lookup.Release();
}

int32_t DupeDatabase::EntryCount() const { return files_.count; }

}  // namespace quasp::dupes
