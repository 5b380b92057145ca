#include "platform/binary_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quasp::platform {
namespace {

using test_support::TempDir;

using Mode = BinaryFile::Mode;

int ErrorOf(void (*f)()) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A pattern that tells every offset apart over several buffer lengths.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

TEST(BinaryFile, MixedReadsWritesAndSeeksAcrossBufferBoundaries) {
  TempDir dir;
  const size_t kSize = 200 * 1024;  // three buffers and a bit
  std::string model = Pattern(kSize, 1);
  dir.Write("data.bin", model);

  BinaryFile f("DATA.BIN", Mode::kReadWrite);
  // Writes straddling the 64 KiB edges, each followed by reads around them.
  struct Edit {
    uint64_t at;
    size_t length;
  } edits[] = {{65530, 20}, {10, 5}, {131070, 70000}, {kSize - 3, 10}, {0, 1}};
  int seed = 50;
  for (const Edit& e : edits) {
    std::string bytes = Pattern(e.length, seed++);
    f.Seek(e.at);
    f.Write(bytes);
    if (model.size() < e.at + e.length) model.resize(e.at + e.length);
    model.replace(e.at, e.length, bytes);
    EXPECT_EQ(f.Position(), e.at + e.length);
    EXPECT_EQ(f.Length(), model.size());
    uint64_t from = e.at > 100 ? e.at - 100 : 0;
    f.Seek(from);
    EXPECT_EQ(f.ReadString(300), (model + std::string(300, '\0')).substr(from, 300))
        << "after write at " << e.at;
  }
  // A write right after a read continues at the read position.
  f.Seek(70000);
  f.ReadString(10);
  f.Write("XY");
  model.replace(70010, 2, "XY");
  f.Close();
  EXPECT_EQ(dir.Read("data.bin"), model);
}

// Scattered reads see the bytes as the program wrote them, buffered writes
// included, and leave the position and the buffer where they were.
TEST(BinaryFile, ReadAtSeesBufferedWritesAndKeepsThePosition) {
  TempDir dir;
  const size_t kSize = 200 * 1024;
  std::string model = Pattern(kSize, 3);
  dir.Write("keys.bin", model);
  BinaryFile f("KEYS.BIN", Mode::kReadWrite);
  f.Seek(kSize);
  f.Write("appended");  // still in the buffer
  f.Seek(10);
  char got[8];
  for (uint64_t at : {uint64_t{5}, uint64_t{150 * 1024}, uint64_t{kSize}}) {
    ASSERT_EQ(f.ReadAt(at, got, sizeof got), sizeof got) << at;
    std::string expected = at == kSize ? "appended" : model.substr(at, 8);
    EXPECT_EQ(std::string(got, sizeof got), expected) << at;
  }
  EXPECT_EQ(f.ReadAt(kSize + 4, got, sizeof got), 4u);  // stops at the end
  EXPECT_EQ(f.Position(), 10u);
  EXPECT_EQ(f.ReadString(4), model.substr(10, 4));
}

TEST(BinaryFile, WritePastEndLeavesZeroGap) {
  TempDir dir;
  BinaryFile f("GAP.BIN", Mode::kCreate);
  f.Write("ab");
  f.Seek(100000);
  f.Write("z");
  EXPECT_EQ(f.Length(), 100001u);
  f.Close();
  std::string expect = "ab" + std::string(100000 - 2, '\0') + "z";
  EXPECT_EQ(dir.Read("GAP.BIN"), expect);
}

TEST(BinaryFile, ReadsAtTheEnd) {
  TempDir dir;
  dir.Write("short.bin", "abc");
  BinaryFile f("SHORT.BIN", Mode::kRead);
  char buf[6] = {1, 1, 1, 1, 1, 1};
  f.Seek(1);
  f.ReadZeroFill(buf, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("bc\0\0\0\0", 6));
  EXPECT_EQ(f.ReadByte(), -1);
  f.Seek(0);
  EXPECT_EQ(f.Read(buf, 6), 3u);
  f.Seek(2);
  try {
    f.ReadExact(buf, 2);
    FAIL() << "read past the end";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), kInputPastEnd);
    EXPECT_EQ(e.file(), "SHORT.BIN");
  }
}

// Strings up to their NUL: kept up to a limit, read across the 64 KB buffer
// window, and false with the rest read when the file ends first.
TEST(BinaryFile, ReadToNulKeepsUpToTheLimit) {
  TempDir dir;
  const std::string long_one(70000, 'x');
  dir.Write("strings.bin", std::string("Alice\0Bob Smith\0", 16) + long_one + '\0' + "cut");
  BinaryFile f("STRINGS.BIN", Mode::kRead);
  std::string kept = "old";
  EXPECT_TRUE(f.ReadToNul(36, &kept));
  EXPECT_EQ(kept, "Alice");
  EXPECT_TRUE(f.ReadToNul(3, &kept));
  EXPECT_EQ(kept, "Bob");
  EXPECT_EQ(f.Position(), 16u);
  EXPECT_TRUE(f.ReadToNul(100000, &kept));
  EXPECT_EQ(kept, long_one);
  EXPECT_FALSE(f.ReadToNul(2, &kept));
  EXPECT_EQ(kept, "cu");
  EXPECT_EQ(f.ReadByte(), -1);
}

TEST(BinaryFile, OpenModes) {
  TempDir dir;
  dir.Write("old.bin", "12345");
  {
    BinaryFile f("OLD.BIN", Mode::kReadWrite);  // kept as it was
    EXPECT_EQ(f.Length(), 5u);
  }
  {
    BinaryFile f("NEW.BIN", Mode::kReadWrite);  // created
    EXPECT_EQ(f.Length(), 0u);
  }
  {
    BinaryFile f("OLD.BIN", Mode::kCreate);  // cut to 0
  }
  EXPECT_EQ(dir.Read("old.bin"), "");
  EXPECT_EQ(ErrorOf([] { BinaryFile f("OLD.BIN", Mode::kCreateExclusive); }), 75);
  BinaryFile f;
  EXPECT_FALSE(f.TryCreateExclusive("old.BIN"));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(f.TryCreateExclusive("FRESH.BIN"));
  EXPECT_TRUE(f.IsOpen());
}

TEST(BinaryFile, FailuresRaiseDosNumbers) {
  TempDir dir;
  dir.MakeDir("sub");
  EXPECT_EQ(ErrorOf([] { BinaryFile f("MISSING.BIN", Mode::kRead); }), 53);
  EXPECT_EQ(ErrorOf([] { BinaryFile f("NODIR\\X.BIN", Mode::kCreate); }), 76);
  EXPECT_EQ(ErrorOf([] { BinaryFile f("SUB", Mode::kRead); }), 75);
  // /dev/full takes the open and refuses the bytes when they are flushed.
  EXPECT_EQ(ErrorOf([] {
              BinaryFile f("/DEV/FULL", Mode::kReadWrite);
              f.Write("x");
              f.Close();
            }),
            61);
}

TEST(BinaryFile, DestructorSwallowsAFailedFlush) {
  EXPECT_NO_THROW({
    BinaryFile f("/dev/full", Mode::kReadWrite);
    f.Write("x");
  });
}

TEST(BinaryFile, TruncateKeepsPositionAndDropsBufferedTail) {
  TempDir dir;
  BinaryFile f("T.BIN", Mode::kCreate);
  f.Write("0123456789");
  f.Truncate(4);
  EXPECT_EQ(f.Position(), 10u);
  EXPECT_EQ(f.Length(), 4u);
  f.Seek(0);
  EXPECT_EQ(f.ReadString(6), std::string("0123\0\0", 6));
  f.Truncate(6);
  f.Seek(4);
  EXPECT_EQ(f.ReadString(2), std::string("\0\0", 2));
  f.Sync();
  f.Close();
  EXPECT_EQ(dir.Read("T.BIN"), std::string("0123\0\0", 6));
}

TEST(BinaryFile, MoveTransfersTheOpenFile) {
  TempDir dir;
  BinaryFile a("M.BIN", Mode::kCreate);
  a.Write("abc");
  BinaryFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  b.Write("d");
  b.Close();
  EXPECT_EQ(dir.Read("M.BIN"), "abcd");
}

// A file ordered after another never puts its bytes in the file system
// first, however they go through: a flush, a buffer that fills, a seek away,
// a close. Chained, the first of the three goes first.
TEST(BinaryFile, WriteAfterFlushesTheFirstFileBeforeItsOwnWrites) {
  struct Way {
    const char* label;
    void (*through)(BinaryFile&);
  } ways[] = {
      {"flush", [](BinaryFile& f) { f.Flush(); }},
      {"full buffer", [](BinaryFile& f) { f.Write(Pattern(70 * 1024, 3)); }},
      {"seek away",
       [](BinaryFile& f) {
         f.Seek(1 << 20);
         f.Write("x");
       }},
      {"close", [](BinaryFile& f) { f.Close(); }},
  };
  for (const Way& way : ways) {
    TempDir dir;
    BinaryFile marks("MARKS.BIN", Mode::kCreate);
    BinaryFile text("TEXT.BIN", Mode::kCreate);
    BinaryFile header("HEADER.BIN", Mode::kCreate);
    text.WriteAfter(&marks);
    header.WriteAfter(&text);
    marks.Write("mark");
    text.Write("text");
    header.Write("header");
    EXPECT_EQ(dir.Read("MARKS.BIN"), "") << way.label;
    way.through(header);
    EXPECT_EQ(dir.Read("MARKS.BIN"), "mark") << way.label;
    EXPECT_EQ(dir.Read("TEXT.BIN"), "text") << way.label;
    EXPECT_EQ(dir.Read("HEADER.BIN").substr(0, 6), "header") << way.label;
  }
}

// Bytes written straight through go after the file's own buffered ones and
// the first file's, reads (from the buffer too) see them, and the length
// another program gave the file is learnt when asked.
TEST(BinaryFile, WriteThroughKeepsOrderAndBufferAndLengthOnDiskSeesOthers) {
  TempDir dir;
  BinaryFile marks("MARKS.BIN", Mode::kCreate);
  BinaryFile text("TEXT.BIN", Mode::kCreate);
  text.WriteAfter(&marks);
  marks.Write("mark");
  text.Write("0123456789");
  char got[10];
  text.Seek(0);
  text.ReadExact(got, 4);  // the window holds the file's start
  text.WriteThrough(2, "ab");
  EXPECT_EQ(dir.Read("MARKS.BIN"), "mark");
  EXPECT_EQ(dir.Read("TEXT.BIN"), "01ab456789");
  text.Seek(0);
  text.ReadExact(got, 10);
  EXPECT_EQ(std::string(got, 10), "01ab456789");
  EXPECT_EQ(text.Position(), 10u);

  dir.Write("TEXT.BIN", "01ab456789 and another program's");
  EXPECT_EQ(text.Length(), 10u);
  EXPECT_EQ(text.LengthOnDisk(), 32u);
  EXPECT_EQ(text.Length(), 32u);
  text.Seek(10);
  EXPECT_EQ(text.ReadString(4), " and");
}

// When the first file's writes are lost (closed after they failed), the file
// ordered after it keeps its own bytes back too, also when it is closed.
TEST(BinaryFile, WriteAfterAFirstFileThatLostItsWritesWritesNothing) {
  TempDir dir;
  BinaryFile text("/dev/full", Mode::kReadWrite);
  BinaryFile header("HEADER.BIN", Mode::kCreate);
  header.WriteAfter(&text);
  text.Write("text");
  header.Write("header");
  EXPECT_THROW(text.Close(), RuntimeError);
  EXPECT_THROW(header.Flush(), RuntimeError);
  EXPECT_THROW(header.Close(), RuntimeError);
  EXPECT_EQ(dir.Read("HEADER.BIN"), "");
}

}  // namespace
}  // namespace quasp::platform
