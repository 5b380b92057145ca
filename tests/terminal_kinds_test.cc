// What each kind of output gets, as the terminfo database describes the
// terminal: the screen with its status box, colours and the alternate screen
// only where the terminal has them, and whole lines everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scratch_node.h"
#include "tests/support/terminal_run.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

const std::string kMarker = "\xE2\x96\xA0 ";  // CP437 254 and a blank
const std::string kTotal = "10 echomail msg(s) total tossed.";

// The print area below the status box, the first SGR colour, entering the
// alternate screen.
const std::string kScrollRegion = "\x1b[11;25r";
const std::string kColour = "\x1b[0;";
const std::string kAlternateScreen = "\x1b[?1049h";

bool Has(const std::string& bytes, const std::string& part) {
  return bytes.find(part) != std::string::npos;
}

TEST(TerminalKinds, EachTermGetsWhatItsTerminfoEntryHas) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  struct Case {
    const char* term;
    bool screen, colours, alternate_screen;
  } cases[] = {
      // Cursor addressing but no scroll region: plain lines.
      {"vt52", false, false, false},
      // The status box, but neither colours nor an alternate screen.
      {"vt100", true, false, false},
      {"xterm-256color", true, true, true},
  };
  for (const Case& c : cases) {
    ScratchNode node;
    NodeWithPackets(node, 1, 10);
    TerminalRun run = RunOnTerminal(node, 80, 25, c.term, "toss");
    ASSERT_TRUE(run.finished) << c.term << "\n" << run.screen;
    EXPECT_EQ(run.status, 0) << c.term;
    if (!c.screen) {
      EXPECT_FALSE(Has(run.bytes, "\x1b")) << c.term << ": an escape sequence";
    }
    EXPECT_EQ(Has(run.bytes, kScrollRegion), c.screen) << c.term;
    EXPECT_EQ(Has(run.bytes, kColour), c.colours) << c.term;
    EXPECT_EQ(Has(run.bytes, kAlternateScreen), c.alternate_screen) << c.term;
    EXPECT_TRUE(Has(run.screen, kTotal)) << c.term << "\n" << run.screen;
  }
}

// A run interrupted while the screen is handed to an external program (the
// unpacker signals quasp, its parent): the terminal gets its main screen,
// scrolling and colours back only where it can have lost them.
TEST(TerminalKinds, AnInterruptRestoresOnlyWhatTheTerminalHas) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  struct Case {
    const char* term;
    bool restore, main_screen;
  } cases[] = {
      {"dumb", false, false},
      {"vt100", true, false},
      {"xterm-256color", true, true},
  };
  for (const Case& c : cases) {
    ScratchNode node;
    node.WriteStandardConfig(CrLf({"SCREEN DIRECT", "UNPACK kill -INT $PPID %S"}));
    node.Write("inbound/0A1F3C7E.SU1", "a bundle");
    TerminalRun run = RunOnTerminal(node, 80, 25, c.term, "toss");
    ASSERT_TRUE(run.finished) << c.term << "\n" << run.screen;
    EXPECT_EQ(run.status, 130) << c.term;
    EXPECT_TRUE(Has(run.bytes, "Interrupted by signal 2")) << c.term << "\n" << run.bytes;
    EXPECT_EQ(Has(run.bytes, "\x1b[r\x1b[0m\x1b[?25h"), c.restore) << c.term;
    EXPECT_EQ(Has(run.bytes, "\x1b[?1049l"), c.main_screen) << c.term;
    if (!c.restore) {
      EXPECT_FALSE(Has(run.bytes, "\x1b")) << c.term << ": an escape sequence";
    }
  }
}

// The one line of a toss longer than 79 characters: the packet taken from
// INBOUND, named by its whole path.
std::string LongLine(const ScratchNode& node) {
  const std::vector<std::string> texts = node.LogTexts();
  auto at = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("Packet ", 0) == 0 && Has(t, "moved to TEMP for tossing.");
  });
  return at == texts.end() ? std::string() : *at;
}

TEST(TerminalKinds, APipeGetsWholeLinesAsTheLogHoldsThem) {
  ScratchNode node;
  NodeWithPackets(node, 1, 10, "inbound");
  RunResult r = node.Run({"toss"});
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const std::string line = LongLine(node);
  ASSERT_GT(line.size(), 79u) << node.Read("QUASP.LOG");
  EXPECT_TRUE(Has(r.output, "\n" + kMarker + line + "\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "\n" + kMarker + kTotal + "\n")) << r.output;
}

// A 60-column terminal wraps a long line itself, once: quasp writes it
// whole and cuts nothing.
TEST(TerminalKinds, ANarrowTerminalWrapsWholeLinesOnce) {
  QUASP_REQUIRE_TOOL("tmux");
  QUASP_REQUIRE_TOOL("script");
  ScratchNode node;
  NodeWithPackets(node, 1, 10, "inbound");
  TerminalRun run = RunOnTerminal(node, 60, 25, "", "toss");
  ASSERT_TRUE(run.finished) << run.screen;
  EXPECT_EQ(run.status, 0);
  const std::string line = LongLine(node);
  ASSERT_GT(line.size(), 79u) << node.Read("QUASP.LOG");
  ASSERT_LT(line.size(), 58u + 60u) << "the line must fill two rows only";
  EXPECT_TRUE(Has(run.bytes, kMarker + line + "\r\n")) << run.bytes;
  // The marker takes two cells, so the first row holds 58 characters and
  // the next row the rest.
  EXPECT_TRUE(Has(run.screen, kMarker + line.substr(0, 58) + "\n" + line.substr(58) + "\n"))
      << run.screen;
}

}  // namespace
}  // namespace quasp::test_support
