/*
 * Checks how typed words become a prepared line, which commands that line selects, when it asks
 * for help, and the slot and percentage arithmetic. No command is run and no node is needed: the
 * selected commands are compared by their words alone.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

namespace quasp::app {
namespace {

std::vector<std::string> Words(const std::vector<Command>& commands) {
  std::vector<std::string> words;
  for (const Command& c : commands) words.push_back(c.word);
  return words;
}

TEST(Dispatch, RunsCommandsInFixedOrderOnceEach) {
  // SCANALL is given twice and TOSSIT begins with a real command word, so one line tests order,
  // repetition and partial matches.
  std::string line = PrepareCommandLine({"scanall", "toss", "fix", "scanall", "tossit"});
  EXPECT_EQ(line, " SCANALL TOSS FIX SCANALL TOSSIT ");
  EXPECT_FALSE(WantsHelp(line));
  EXPECT_EQ(Words(CommandsToRun(line)), (std::vector<std::string>{"FIX", "SCANALL", "TOSS"}));
}

TEST(Dispatch, WholeWordsOnly) {
  EXPECT_EQ(Words(CommandsToRun(PrepareCommandLine({"SCANALL"}))),
            std::vector<std::string>{"SCANALL"});
  EXPECT_EQ(Words(CommandsToRun(PrepareCommandLine({"scan", "link"}))),
            (std::vector<std::string>{"SCAN", "LINK"}));
  // SCAN and SCANALL do not exclude each other; naming both selects both.
  EXPECT_EQ(Words(CommandsToRun(PrepareCommandLine({"toss", "scan", "scanall"}))),
            (std::vector<std::string>{"SCAN", "SCANALL", "TOSS"}));
  // Extra letters behind a command word or in front of it both prevent a match.
  EXPECT_TRUE(CommandsToRun(PrepareCommandLine({"TOSSIT", "XFIX"})).empty());
}

TEST(Dispatch, HelpCases) {
  struct Case {
    std::vector<std::string> words;
    bool help;
  } cases[] = {
      {{}, true},        {{"?"}, true},       {{"help"}, true},
      {{"HeLp"}, true},  {{"toss?"}, true},   {{"toss", "HELP"}, true},
      {{"toss"}, false}, {{"helper"}, false}, {{"", " "}, true},
  };
  // The last case, an empty word and a blank, prepares to four blanks and still counts as an empty
  // line.
  for (const Case& c : cases) {
    std::string line = PrepareCommandLine(c.words);
    EXPECT_EQ(WantsHelp(line), c.help) << "[" << line << "]";
  }
}

TEST(Dispatch, Slots) {
  struct Case {
    int64_t free;
    int max_areas;
    int slots;
  } cases[] = {
      {65536 + 216 * 500, 100, 100},    // MAXAREAS bounds
      {65536 + 216 * 1500, 2000, 999},  // never more than 999
      {65536 + 216 * 230 + 215, 999, 230},
      {1000, 999, 0},
  };
  // The third case is one byte short of slot 231, so the division has to round down to 230.
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeSlots(c.free, c.max_areas), c.slots) << c.free << " " << c.max_areas;
  }
}

TEST(Dispatch, MemoryReportRoundsHalfToEven) {
  // 200 of 230 is about 86.96 percent, an ordinary rounding up; the exact halves follow.
  EXPECT_EQ(MemoryReport(123456, 200, 230),
            "Free memory 123456 bytes, 200/230 areas allocated. (87%)");
  EXPECT_EQ(MemoryReport(1, 1, 8), "Free memory 1 bytes, 1/8 areas allocated. (12%)");  // 12.5
  EXPECT_EQ(MemoryReport(1, 3, 8), "Free memory 1 bytes, 3/8 areas allocated. (38%)");  // 37.5
  EXPECT_EQ(MemoryReport(1, 250, 250), "Free memory 1 bytes, 250/250 areas allocated. (100%)");
}

}  // namespace
}  // namespace quasp::app
