#include "dupes/dupe_database.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dupes/dupe_lookup.h"
#include "fido/string_hash.h"
#include "platform/coding.h"
#include "tests/support/temp_dir.h"

namespace quasp::dupes {
namespace {

using fido::StringHash16;

std::string Word(uint16_t v) {
  std::string s;
  platform::PutFixed16(&s, v);
  return s;
}

std::string Record(int32_t position, uint16_t length) {
  std::string s;
  platform::PutFixed32(&s, static_cast<uint32_t>(position));
  platform::PutFixed16(&s, length);
  return s;
}

// A node directory with SYSTEM as the working directory's subdirectory and
// DUPERECORDS at its default.
class DupeDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.MakeDir("SYSTEM"); }
  void TearDown() override { db_.Close(); }

  void OpenDupeDatabase(Trim trim = Trim::kWhenOverLimit) { db_.Open("SYSTEM\\", limit_, trim); }

  // Writes the three files as given and opens the database over them.
  void OpenWith(const std::string& keys, const std::string& pointers, const std::string& index) {
    dir_.Write("SYSTEM/MSGID.QSP", keys);
    dir_.Write("SYSTEM/MSGIDPTR.QSP", pointers);
    dir_.Write("SYSTEM/MSGIDFST.QSP", index);
    OpenDupeDatabase();
  }
  // The files as the system has them once the buffered keys are handed over.
  std::string Keys() const { return Handed("SYSTEM/MSGID.QSP"); }
  std::string Pointers() const { return Handed("SYSTEM/MSGIDPTR.QSP"); }
  std::string Index() const { return Handed("SYSTEM/MSGIDFST.QSP"); }
  std::string Handed(const std::string& name) const {
    db_.HandToSystem();
    return dir_.Read(name);
  }

  test_support::TempDir dir_;
  mutable DupeDatabase db_;
  int32_t limit_ = config::Settings{}.dupe_records;  // DUPERECORDS
};

TEST_F(DupeDatabaseTest, NewKeysAreStoredAndFoundAgainAfterReopening) {
  OpenDupeDatabase();  // files missing: created empty, every key new
  EXPECT_EQ(db_.CheckAndAdd("key1"), DupeCheck::kNew);
  EXPECT_EQ(db_.CheckAndAdd("key22"), DupeCheck::kNew);
  EXPECT_EQ(db_.CheckAndAdd("key"), DupeCheck::kNew);  // a prefix of a stored key is another key
  // Reading a stored key back is shown while it lasts.
  std::vector<bool> shown;
  db_.SetProgress({nullptr, nullptr, [&](bool comparing) { shown.push_back(comparing); }});
  EXPECT_EQ(db_.CheckAndAdd("key1"), DupeCheck::kDuplicate);
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));

  EXPECT_EQ(Keys(), "key1key22key");
  EXPECT_EQ(Pointers(), Record(1, 4) + Record(5, 5) + Record(10, 3));
  EXPECT_EQ(Index(),
            Word(StringHash16("key1")) + Word(StringHash16("key22")) + Word(StringHash16("key")));
  EXPECT_EQ(db_.Index(), Index());

  db_.Close();
  OpenDupeDatabase();
  EXPECT_EQ(db_.CheckAndAdd("key22"), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd("key4"), DupeCheck::kNew);
  EXPECT_EQ(Pointers().substr(18), Record(13, 4));
}

// Two keys with the same hash, and two with the same hash and mark (which
// only the stored bytes tell apart), are different keys.
TEST_F(DupeDatabaseTest, KeysSharingAHashAreBothNew) {
  for (bool same_mark : {false, true}) {
    SCOPED_TRACE(same_mark ? "same hash and mark" : "same hash");
    std::map<uint32_t, std::string> seen;
    std::string a, b;
    for (int i = 0; b.empty(); ++i) {
      std::string k = "k" + std::to_string(i);
      uint32_t id = StringHash16(k) | (same_mark ? uint32_t{KeyMark(k)} << 16 : 0);
      auto [it, fresh] = seen.emplace(id, k);
      if (!fresh) a = it->second, b = k;
    }
    ASSERT_EQ(StringHash16(a), StringHash16(b));
    OpenDupeDatabase();
    EXPECT_EQ(db_.CheckAndAdd(a), DupeCheck::kNew);
    EXPECT_EQ(db_.CheckAndAdd(b), DupeCheck::kNew);
    EXPECT_EQ(Index(), Word(StringHash16(a)) + Word(StringHash16(a)));
    EXPECT_EQ(db_.CheckAndAdd(b), DupeCheck::kDuplicate);
    EXPECT_EQ(db_.CheckAndAdd(a), DupeCheck::kDuplicate);
    db_.Close();
    for (const char* name : {"SYSTEM/MSGID.QSP", "SYSTEM/MSGIDPTR.QSP", "SYSTEM/MSGIDFST.QSP"}) {
      dir_.Write(name, "");
    }
  }
}

// Entries are two-byte words: the wanted hash formed by the high byte of one
// entry and the low byte of the next is no entry, even when both records
// point at the very key.
TEST_F(DupeDatabaseTest, OnlyWholeEntriesMatch) {
  const std::string key = "the key";
  const uint16_t h = StringHash16(key);
  const char low = static_cast<char>(h & 0xFF), high = static_cast<char>(h >> 8);
  const std::string two_records = Record(1, 7) + Record(1, 7);
  struct Case {
    const char* label;
    std::string index;
    DupeCheck want;
  } cases[] = {
      {"aligned", std::string("\x11\x22", 2) + Word(h), DupeCheck::kDuplicate},
      // Index words that are no key's hash are rebuilt from the keys: the
      // stored key is there, and a damaged index must not hide it.
      {"straddling", std::string{'\x11', low, high, '\x22'}, DupeCheck::kDuplicate},
  };
  for (const Case& c : cases) {
    OpenWith(key, two_records, c.index);
    EXPECT_EQ(db_.CheckAndAdd(key), c.want) << c.label;
    db_.Close();
  }
}

TEST_F(DupeDatabaseTest, DamagedIndexWordsAreRebuiltFromTheirKeys) {
  const std::string a = "first key", b = "second key";
  const std::string pointers = Record(1, 9) + Record(10, 10);
  OpenWith(a + b, pointers, Word(StringHash16(a) ^ 0x0400) + Word(StringHash16(b)));
  EXPECT_EQ(Index(), Word(StringHash16(a)) + Word(StringHash16(b))) << "put right on disk";
  EXPECT_EQ(db_.CheckAndAdd(a), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd(b), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.EntryCount(), 2);
}

TEST_F(DupeDatabaseTest, RecordPointingPastTheKeysMatchesNothing) {
  const std::string key = "abcdef";
  const std::string nuls(6, '\0');
  OpenWith(key, Record(1000, 6) + Record(4, 6), Word(StringHash16(key)) + Word(StringHash16(nuls)));
  EXPECT_EQ(db_.CheckAndAdd(key), DupeCheck::kNew);
  // Zero bytes past the end are no stored key either.
  EXPECT_EQ(db_.CheckAndAdd(nuls), DupeCheck::kNew);
}

// Opening reads the keys a batch at a time, with one read where they lie
// back to back: every key of several batches is found again, and a key cut
// short by the end of MSGID.QSP is no key, also when its batch is whole
// otherwise.
TEST_F(DupeDatabaseTest, EveryKeyOfManyBatchesIsFoundAfterReopening) {
  OpenDupeDatabase();
  std::vector<std::string> keys;
  for (int i = 0; i < 9000; ++i) {
    keys.push_back("key " + std::to_string(i) + std::string(i % 50, 'x'));
    ASSERT_EQ(db_.CheckAndAdd(keys.back()), DupeCheck::kNew);
  }
  db_.Close();
  limit_ = 32767;
  const std::string all = dir_.Read("SYSTEM/MSGID.QSP");
  dir_.Write("SYSTEM/MSGID.QSP", all.substr(0, all.size() - 1));
  OpenDupeDatabase();
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    ASSERT_EQ(db_.CheckAndAdd(keys[i]), DupeCheck::kDuplicate) << i;
  }
  EXPECT_EQ(db_.CheckAndAdd(keys.back()), DupeCheck::kNew);
}

TEST_F(DupeDatabaseTest, TrimKeepsTheNewestFourFifths) {
  OpenDupeDatabase();
  std::vector<std::string> keys;
  for (int i = 0; i <= 1000; ++i) {
    keys.push_back("key " + std::to_string(i));  // lengths vary: 5 to 8 bytes
    ASSERT_EQ(db_.CheckAndAdd(keys.back()), DupeCheck::kNew);
  }
  db_.Close();
  // The trim tells its caller it begins and how far it is, to the end.
  int started = 0, last_share = -1;
  db_.SetProgress({[&] { ++started; }, [&](int share) { last_share = share; }, nullptr});
  OpenDupeDatabase();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(last_share, 50);

  std::string want_keys, want_pointers, want_index;
  for (int i = 201; i <= 1000; ++i) {
    want_pointers +=
        Record(static_cast<int32_t>(want_keys.size() + 1), static_cast<uint16_t>(keys[i].size()));
    want_keys += keys[i];
    want_index += Word(StringHash16(keys[i]));
  }
  EXPECT_EQ(db_.EntryCount(), 800);
  EXPECT_EQ(Keys(), want_keys);
  EXPECT_EQ(Pointers(), want_pointers);
  EXPECT_EQ(Index(), want_index);
  for (const char* temp : {"MSGID.$$$", "MSGIDPTR.$$$", "MSGIDFST.$$$"}) {
    EXPECT_FALSE(dir_.Exists(std::string("SYSTEM/") + temp)) << temp;
  }
  EXPECT_NE(dir_.Read("QUASP.LOG").find("Updating dupe records."), std::string::npos);

  EXPECT_EQ(db_.CheckAndAdd(keys[201]), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd(keys[200]), DupeCheck::kNew);  // trimmed away: new again
}

TEST_F(DupeDatabaseTest, NotTrimmedAtTheLimit) {
  OpenDupeDatabase();
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(db_.CheckAndAdd("key " + std::to_string(i)), DupeCheck::kNew);
  db_.Close();
  const std::string keys = Keys(), pointers = Pointers(), index = Index();
  OpenDupeDatabase();
  EXPECT_EQ(db_.EntryCount(), 1000);
  EXPECT_EQ(Keys(), keys);
  EXPECT_EQ(Pointers(), pointers);
  EXPECT_EQ(Index(), index);
  EXPECT_FALSE(dir_.Exists("QUASP.LOG"));
}

// A run killed between the pointer record and the hash of a new key leaves
// one record too many; the next key's record goes over it, in step with the
// index. An odd trailing index byte is no entry.
TEST_F(DupeDatabaseTest, LeftoversOfAnInterruptedAppendAreOverwritten) {
  OpenWith("oneXX", Record(1, 3) + Record(4, 2), Word(StringHash16("one")) + "\x7F");
  EXPECT_EQ(db_.EntryCount(), 1);
  EXPECT_EQ(db_.CheckAndAdd("one"), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd("two"), DupeCheck::kNew);
  EXPECT_EQ(Pointers(), Record(1, 3) + Record(6, 3));
  EXPECT_EQ(Index(), Word(StringHash16("one")) + Word(StringHash16("two")));
}

TEST_F(DupeDatabaseTest, InterruptedTrimIsRolledBackOrFinished) {
  const std::string old_keys = "oldkey", old_ptr = Record(1, 6),
                    old_fst = Word(StringHash16("oldkey"));
  const std::string new_keys = "newkey", new_ptr = Record(1, 6),
                    new_fst = Word(StringHash16("newkey"));
  struct Case {
    const char* label;
    bool keys_renamed;  // MSGID.$$$ already renamed into place
    const char* want_dupe;
  } cases[] = {{"killed before renaming", false, "oldkey"},
               {"killed while renaming", true, "newkey"}};
  for (const Case& c : cases) {
    dir_.Write("SYSTEM/MSGID.QSP", c.keys_renamed ? new_keys : old_keys);
    dir_.Write("SYSTEM/MSGIDPTR.QSP", old_ptr);
    dir_.Write("SYSTEM/MSGIDFST.QSP", old_fst);
    if (!c.keys_renamed) dir_.Write("SYSTEM/MSGID.$$$", "new");  // half written
    dir_.Write("SYSTEM/MSGIDPTR.$$$", new_ptr);
    dir_.Write("SYSTEM/MSGIDFST.$$$", new_fst);
    OpenDupeDatabase();
    EXPECT_EQ(db_.CheckAndAdd(c.want_dupe), DupeCheck::kDuplicate) << c.label;
    for (const char* temp : {"MSGID.$$$", "MSGIDPTR.$$$", "MSGIDFST.$$$"}) {
      EXPECT_FALSE(dir_.Exists(std::string("SYSTEM/") + temp)) << c.label << " " << temp;
    }
    db_.Close();
  }
}

// A resumed toss rolls back the keys added after its checkpoint, numbered as
// the interrupted run left the files: a run opening them for it defers the
// trim.
TEST_F(DupeDatabaseTest, RollBackRemovesTheKeysAfterASerial) {
  OpenDupeDatabase();
  for (const char* k : {"a1", "b22", "c333"}) ASSERT_EQ(db_.CheckAndAdd(k), DupeCheck::kNew);
  const int32_t serial = db_.Serial();
  for (const char* k : {"d4444", "e5"}) ASSERT_EQ(db_.CheckAndAdd(k), DupeCheck::kNew);
  db_.RollBack(serial);
  EXPECT_EQ(Keys(), "a1b22c333");
  EXPECT_EQ(Pointers(), Record(1, 2) + Record(3, 3) + Record(6, 4));
  EXPECT_EQ(db_.EntryCount(), 3);
  EXPECT_EQ(db_.CheckAndAdd("d4444"), DupeCheck::kNew);
  EXPECT_EQ(db_.CheckAndAdd("b22"), DupeCheck::kDuplicate);
  db_.RollBack(db_.Serial() + 5);  // nothing after it: nothing happens
  EXPECT_EQ(db_.EntryCount(), 4);

  // Over DUPERECORDS (2) but deferred: serial 3 is still the third entry.
  db_.Close();
  limit_ = 2;
  OpenDupeDatabase(Trim::kDeferred);
  ASSERT_EQ(db_.EntryCount(), 4);
  db_.RollBack(3);
  EXPECT_EQ(Keys(), "a1b22c333");
  EXPECT_EQ(db_.CheckAndAdd("c333"), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd("d4444"), DupeCheck::kNew);
  db_.Close();
  OpenDupeDatabase();  // the trim comes with the next open that allows it
  EXPECT_EQ(db_.EntryCount(), 2);
}

// Around an external program the index is released; a key checked after
// that must still see every entry and go after the last one.
TEST_F(DupeDatabaseTest, ReleasedIndexIsReloadedBeforeUse) {
  OpenDupeDatabase();
  ASSERT_EQ(db_.CheckAndAdd("first"), DupeCheck::kNew);
  db_.ReleaseIndex();
  EXPECT_EQ(db_.Index(), Word(StringHash16("first")));  // the swap file's copy, from the file
  EXPECT_EQ(db_.CheckAndAdd("first"), DupeCheck::kDuplicate);
  EXPECT_EQ(db_.CheckAndAdd("second"), DupeCheck::kNew);
  EXPECT_EQ(Pointers(), Record(1, 5) + Record(6, 6));

  std::string saved = db_.Index();  // as the swap file round trip does
  std::string().swap(db_.Index());
  db_.Index() = saved;
  EXPECT_EQ(db_.CheckAndAdd("second"), DupeCheck::kDuplicate);
}

// An empty database released and restored by the swap has no entries to
// compare, but the lookup itself must be rebuilt before the first check.
TEST_F(DupeDatabaseTest, EmptyDatabaseReleasedAroundAProgram) {
  OpenDupeDatabase();
  std::string saved = db_.Index();
  db_.ReleaseIndex();
  db_.Index() = saved;
  EXPECT_EQ(db_.CheckAndAdd("first"), DupeCheck::kNew);
  EXPECT_EQ(db_.CheckAndAdd("first"), DupeCheck::kDuplicate);
}

}  // namespace
}  // namespace quasp::dupes
