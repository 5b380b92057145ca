#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quasp::platform {
namespace {

TEST(Terminal, Cp437BecomesUtf8Glyphs) {
  struct Case {
    std::string bytes;
    bool keep_line_ends;
    std::string utf8;
  } cases[] = {
      {"plain text ~", false, "plain text ~"},
      {"\x10\xFE", false, "►■"},
      {"\x1B[2J", false, "←[2J"},  // no escape sequence gets through
      {"\x01\x07\x08\x09\x7F", false, "☺•◘○⌂"},
      {"\xB0\xB1\xDA\xC4\xBF\xB3\xC0\xD9", false, "░▒┌─┐│└┘"},
      {"\x80\x81\x9B\xE1\xE3\xFF", false, "Çü¢ßπ\u00A0"},
      {std::string("a\0b", 3), false, "a b"},
      {"a\r\nb", true, "a\r\nb"},
      {"a\r\nb", false, "a♪◙b"},
      {"\t\x1B", true, "○←"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.bytes, c.keep_line_ends), c.utf8) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Terminal, PcAttributesBecomeSgrColours) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},   // grey on black
      {0x0F, "\x1b[0;97;40m"},   // bright white
      {0x1E, "\x1b[0;93;44m"},   // yellow on blue
      {0x4C, "\x1b[0;91;41m"},   // light red on red
      {0x03, "\x1b[0;36;40m"},   // cyan
      {0x06, "\x1b[0;33;40m"},   // brown
      {0xF1, "\x1b[0;34;107m"},  // blue on bright white
  };
  // For 0x1E the foreground 6 has its red and blue bits swapped to 3, and the bright bit makes the
  // base 90, giving 93; the background 1 becomes 4, giving 44.
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiAttribute(c.attribute), c.sgr) << int(c.attribute);
  }
  EXPECT_EQ(AnsiMoveTo(11, 1), "\x1b[11;1H");
  EXPECT_EQ(AnsiScrollRegion(11, 25), "\x1b[11;25r");
}

// What the terminfo database says each kind of terminal can do. The screen
// needs cursor addressing and a scroll region; a vt52 has the first only.
TEST(Terminal, AbilitiesComeFromTerminfo) {
  struct Case {
    const char* term;
    bool known, colours, alternate_screen, screen;
  } cases[] = {
      {"xterm-256color", true, true, true, true}, {"vt100", true, false, false, true},
      {"linux", true, true, false, true},         {"vt52", true, false, false, false},
      {"dumb", true, false, false, false},        {"no-such-terminal", false, false, false, false},
      {"", false, false, false, false},           {"../../etc/passwd", false, false, false, false},
  };
  for (const Case& c : cases) {
    const TerminalAbilities a = TerminalAbilitiesOf(c.term);
    EXPECT_EQ(a.known, c.known) << c.term;
    EXPECT_EQ(a.colours, c.colours) << c.term;
    EXPECT_EQ(a.alternate_screen, c.alternate_screen) << c.term;
    EXPECT_EQ(a.screen, c.screen) << c.term;
  }
}

TEST(Terminal, KeysFromAPipeEndWithMinusOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y\xFE", 2), 2);
  // With the write end still open, the third ReadKey would wait for more bytes instead of meeting
  // the end of the input.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  DiscardWaitingKeys();  // a pipe is never thrown away
  int first = ReadKey();
  int second = ReadKey();
  int third = ReadKey();
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(first, 'y');
  // A byte above 0x7F comes back as 254, not as a negative number that could pass for the end.
  EXPECT_EQ(second, 0xFE);
  EXPECT_EQ(third, -1);
}

}  // namespace
}  // namespace quasp::platform
