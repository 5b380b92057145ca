// The duplicate database. Besides the index of 16-bit hashes it keeps a
// lookup built over it: per hash value a chain of its entries, oldest first,
// and per entry the key's length and a 64-bit fingerprint of the stored key.
// A question walks only the entries with the wanted hash and reads a key
// from disk only when length and fingerprint agree, so the cost per message
// stays flat however large the database grows, with exactly the answers of
// a scan of the whole index.
#include "dupes/dupe_database.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "config/settings.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "msgbase/progress_box.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::dupes {

using frame::Step;
using platform::BinaryFile;

namespace {

constexpr int32_t kNone = -1;

struct Entry {
  int32_t position;      // in MSGID.QSP, from 1
  uint16_t length;
  bool on_file;          // the whole key lies within MSGID.QSP
  uint64_t fingerprint;  // of the stored key bytes
  int32_t next;          // next entry with the same hash, or kNone
};

struct Database {
  BinaryFile keys, pointers, hashes;
  uint64_t keys_end = 0;
  int32_t count = 0;             // entries in MSGIDFST.QSP
  std::string index;             // the index bytes as loaded
  std::vector<Entry> entries;    // the lookup, parallel to the index
  std::vector<int32_t> first, last;  // per hash value
};

Database& Db() {
  static Database db;
  return db;
}

std::string SystemFile(const char* name) { return config::Cfg().system + name; }

uint64_t Fingerprint(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  return h;
}

// The key a pointer record names. Bytes past the end of MSGID.QSP read as
// NUL, as they always have, for the trim; `on_file` tells the lookup.
std::string ReadKey(BinaryFile& keys, uint64_t end, int32_t position, uint16_t length,
                    bool* on_file) {
  *on_file = position >= 1 && static_cast<uint64_t>(position) - 1 + length <= end;
  if (position < 1) return std::string(length, '\0');
  keys.Seek(static_cast<uint64_t>(position) - 1);
  return keys.ReadString(length);
}

// The same for one key looked up at random: read on its own, so a lookup
// does not refill the file's whole buffer.
std::string LookUpKey(BinaryFile& keys, int32_t position, uint16_t length) {
  std::string key(length, '\0');  // past the end reads as NUL bytes
  keys.ReadAt(static_cast<uint64_t>(position) - 1, key.data(), length);
  return key;
}

void ReadPointer(BinaryFile& pointers, int32_t i, int32_t* position, uint16_t* length) {
  char record[kDupePointerSize];
  pointers.Seek(static_cast<uint64_t>(i) * kDupePointerSize);
  pointers.ReadZeroFill(record, sizeof record);
  *position = platform::DecodeInt32(record);
  *length = platform::DecodeFixed16(record + 4);
}

void Link(Database& db, int32_t i, uint16_t h) {
  if (db.first[h] == kNone) {
    db.first[h] = i;
  } else {
    db.entries[db.last[h]].next = i;
  }
  db.last[h] = i;
}

// Index and lookup from the files: the first 2 x count bytes of MSGIDFST.QSP
// (an odd trailing byte is no entry), the pointer records and the keys.
void LoadIndex(Database& db) {
  frame::StepScope step(5306);
  db.index.assign(2 * static_cast<size_t>(db.count), '\0');
  db.hashes.Seek(0);
  db.hashes.ReadZeroFill(db.index.data(), db.index.size());
  db.entries.clear();
  db.entries.reserve(db.count);
  db.first.assign(65536, kNone);
  db.last.assign(65536, kNone);
  for (int32_t i = 0; i < db.count; ++i) {
    Entry e{0, 0, false, 0, kNone};
    ReadPointer(db.pointers, i, &e.position, &e.length);
    e.fingerprint = Fingerprint(ReadKey(db.keys, db.keys_end, e.position, e.length, &e.on_file));
    db.entries.push_back(e);
    Link(db, i, platform::DecodeFixed16(db.index.data() + 2 * i));
  }
}

void EnsureIndex(Database& db) {
  // The chains may have been released (swap) even when no entry exists.
  if (db.first.empty() || db.index.size() != 2 * static_cast<size_t>(db.count) ||
      db.entries.size() != static_cast<size_t>(db.count)) {
    LoadIndex(db);
  }
}

std::string PointerRecord(int32_t position, uint16_t length) {
  std::string record;
  platform::PutFixed32(&record, static_cast<uint32_t>(position));
  platform::PutFixed16(&record, length);
  return record;
}

// A trim is written to MSGID.$$$ (first), MSGIDPTR.$$$ and MSGIDFST.$$$,
// all made durable, then renamed into place starting with MSGID.$$$. So
// after an interruption: MSGID.$$$ present means the originals are intact
// and the leftovers go; otherwise the leftovers are complete and finish the
// renaming, and the three files always belong together.
void RecoverInterruptedTrim() {
  frame::StepScope step(5301);
  const std::string temps[3] = {SystemFile("MSGID.$$$"), SystemFile("MSGIDPTR.$$$"),
                                SystemFile("MSGIDFST.$$$")};
  const std::string finals[3] = {SystemFile(kDupeKeysName), SystemFile(kDupePointersName),
                                 SystemFile(kDupeIndexName)};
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
  db.keys.Open(SystemFile(kDupeKeysName), BinaryFile::Mode::kReadWrite);
  db.hashes.Open(SystemFile(kDupeIndexName), BinaryFile::Mode::kReadWrite);
  db.pointers.Open(SystemFile(kDupePointersName), BinaryFile::Mode::kReadWrite);
  db.count = static_cast<int32_t>(db.hashes.Length() / 2);
  db.keys_end = db.keys.Length();
}

void TrimTo(Database& db, int32_t keep) {
  frame::StepScope step(5303);
  frame::ShowLine("", 15);
  msgbase::DrawProgressBox("", "Updating dupe database", "", "");
  frame::LogAndShow("Updating dupe records.");

  const std::string temp_keys = SystemFile("MSGID.$$$");
  const std::string temp_pointers = SystemFile("MSGIDPTR.$$$");
  const std::string temp_index = SystemFile("MSGIDFST.$$$");
  BinaryFile new_keys(temp_keys, BinaryFile::Mode::kCreate);
  BinaryFile new_pointers(temp_pointers, BinaryFile::Mode::kCreate);
  BinaryFile new_index(temp_index, BinaryFile::Mode::kCreate);
  step.Next(5304);
  int32_t written = 0;
  for (int32_t r = 0; r < keep; ++r) {
    int32_t position;
    uint16_t length;
    bool on_file;
    ReadPointer(db.pointers, db.count - keep + r, &position, &length);
    std::string key = ReadKey(db.keys, db.keys_end, position, length, &on_file);
    std::string hash;
    platform::PutFixed16(&hash, fido::StringHash16(key));
    new_index.Write(hash);
    new_keys.Write(key);
    new_pointers.Write(PointerRecord(written + 1, length));
    written += length;
    msgbase::SetBar(4, static_cast<int>(std::lround(50.0 * (r + 1) / keep)));
  }
  for (BinaryFile* f : {&new_keys, &new_pointers, &new_index}) {
    f->Sync();
    f->Close();
  }

  step.Next(5305);
  db.keys.Close();
  db.pointers.Close();
  db.hashes.Close();
  platform::ReplaceFile(temp_keys, SystemFile(kDupeKeysName));
  platform::ReplaceFile(temp_pointers, SystemFile(kDupePointersName));
  platform::ReplaceFile(temp_index, SystemFile(kDupeIndexName));
  platform::SyncDirectoryOf(SystemFile(kDupeKeysName));
  OpenFiles(db);
}

}  // namespace

void OpenDupeDatabase(Trim trim) {
  Database& db = Db();
  CloseDupeDatabase();
  RecoverInterruptedTrim();
  OpenFiles(db);
  const int32_t limit = config::Cfg().dupe_records;
  if (db.count > limit && trim == Trim::kWhenOverLimit) {
    // Four fifths, rounded: 1000 keeps 800. No limit keeps nothing.
    int32_t keep = static_cast<int32_t>(std::lround(limit - limit / 5.0));
    keep = std::max<int32_t>(0, keep);
    TrimTo(db, keep);
  }
  LoadIndex(db);
}

DupeCheck CheckAndAddDupe(std::string_view key) {
  Database& db = Db();
  frame::StepScope step(5307);
  EnsureIndex(db);
  const uint16_t h = fido::StringHash16(key);
  const uint64_t fingerprint = Fingerprint(key);
  for (int32_t i = db.first[h]; i != kNone; i = db.entries[i].next) {
    const Entry& e = db.entries[i];
    if (!e.on_file || e.length != key.size() || e.fingerprint != fingerprint) continue;
    msgbase::HighlightDupesLabel(true);
    bool same = LookUpKey(db.keys, e.position, e.length) == key;
    msgbase::HighlightDupesLabel(false);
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
  db.pointers.Seek(static_cast<uint64_t>(db.count) * kDupePointerSize);
  db.pointers.Write(PointerRecord(position, length));
  std::string hash;
  platform::PutFixed16(&hash, h);
  db.hashes.Seek(2 * static_cast<uint64_t>(db.count));
  db.hashes.Write(hash);

  db.index += hash;
  db.entries.push_back(Entry{position, length, true, fingerprint, kNone});
  Link(db, db.count, h);
  db.count += 1;
  return DupeCheck::kNew;
}

void FlushDupeDatabase() {
  Database& db = Db();
  frame::StepScope step(5309);
  for (BinaryFile* f : {&db.keys, &db.pointers, &db.hashes}) {
    if (f->IsOpen()) f->Sync();
  }
}

void HandDupesToSystem() {
  Database& db = Db();
  frame::StepScope step(5310);
  for (BinaryFile* f : {&db.keys, &db.pointers, &db.hashes}) {
    if (f->IsOpen()) f->Flush();
  }
}

int32_t DupeSerial() { return Db().count; }

void RollBackDupes(int32_t serial) {
  Database& db = Db();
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
  LoadIndex(db);
}

void CloseDupeDatabase() {
  Database& db = Db();
  db.keys.Close();
  db.pointers.Close();
  db.hashes.Close();
  db.count = 0;
  db.keys_end = 0;
  ReleaseDupeIndex();
}

std::string& DupeIndex() { return Db().index; }

void ReleaseDupeIndex() {
  Database& db = Db();
  std::string().swap(db.index);
  std::vector<Entry>().swap(db.entries);
  std::vector<int32_t>().swap(db.first);
  std::vector<int32_t>().swap(db.last);
}

int32_t DupeEntryCount() { return Db().count; }

}  // namespace quasp::dupes
