/*
 * Checks line splitting, creating and appending, and the error for a missing file, each test
 * working in a temporary directory of its own.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quasp::platform {
namespace {

using test_support::TempDir;

std::vector<std::string> Lines(const std::string& dos_name) {
  TextReader reader(dos_name);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  return lines;
}

TEST(TextFile, LineEndingsAndEndOfFileMark) {
  TempDir dir;
  using V = std::vector<std::string>;
  // The ^Z before a "b" sits in a split literal, since \x1Ab would be read as one hex escape.
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\n\x1A", {"a"}},
      {"a\x1A", {"a"}},
      {"a\x1A"
       "b\r\n",
       {"a\x1A"
        "b"}},  // only a final ^Z ends the file
      {"\x80\xFE\r\n", {"\x80\xFE"}},
  };
  for (const Case& c : cases) {
    dir.Write("t.txt", c.bytes);
    // Written as t.txt but opened as T.TXT, so each case also needs the name to match whatever its
    // letter case.
    EXPECT_EQ(Lines("T.TXT"), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextFile, WriterCreatesAndAppends) {
  TempDir dir;
  {
    TextWriter w("OUT.TXT", TextWriter::Mode::kCreate);
    w.WriteLine("one");
    w.Write("tw");
    w.Close();
  }
  {
    // Appending starts right after the unfinished "tw", so "o" completes the line "two".
    TextWriter w("out.txt", TextWriter::Mode::kAppend);
    w.WriteLine("o");
  }
  AppendLine("OUT.TXT", "three");
  AppendLine("NEW.LOG", "x");
  EXPECT_EQ(dir.Read("OUT.TXT"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(dir.Read("NEW.LOG"), "x\r\n");
}

TEST(TextFile, MissingFileIs53) {
  TempDir dir;
  try {
    // The constructor itself must throw; no line is read.
    TextReader r("NONE.CFG");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), kFileNotFound);
  }
}

}  // namespace
}  // namespace quasp::platform
