// TOSS, FIX and PACK with the BBS appending a message to a base as it does
// (its text, then its header after the last whole record; never while
// msgbase/EZYMSG.NOW is there): once after a run killed before its k-th
// file-changing call and before the run after it, and once in the middle of
// a run, just before its call k. Afterwards every message the BBS wrote and
// every message tossed is in its base exactly once, and every base is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

std::string Status(const RunResult& run) {
  return run.status == 0 ? "" : "ended with status " + std::to_string(run.status);
}

// A run the BBS's append meets: the command (killed, or with the BBS
// appending while it runs) and the run after it, then the check.
struct BbsScenario {
  std::string name;
  std::function<void(ScratchNode&)> setup;
  std::string command;
  BbsMessage message;
  std::function<std::string(const ScratchNode&)> check;
};

// The kill before call k, the BBS's append (held back while EZYMSG.NOW is
// there, until after the rerun), the rerun.
std::string KilledThenAppended(const BbsScenario& s, long k) {
  ScratchNode node;
  s.setup(node);
  RunWithFault(node, {s.command}, Fault::kKill, k);
  const bool appended = BbsAppend(node, s.message);
  const RunResult rerun = node.Run({s.command}, {{"QUASP_LOCK_WAIT", "5"}});
  std::string why = Status(rerun);
  if (!appended && !BbsAppend(node, s.message)) {
    why = Reasons({why, "EZYMSG.NOW left behind: the BBS waits for ever"});
  }
  why = Reasons({why, s.check(node)});
  if (!why.empty() && std::getenv("QUASP_KEEP_SCRATCH") != nullptr) why += " [" + node.dir() + "]";
  return why;
}

// The BBS appends just before call k of the run (or after the run, when k
// is past its last call), then the command runs once more.
std::string AppendedDuringTheRun(const BbsScenario& s, long k) {
  ScratchNode node;
  s.setup(node);
  long at = 0;
  const RunResult run = RunWhileBbsAppends(node, {s.command}, s.message, k, &at);
  std::string why = Status(run);
  if (at == 0 && !BbsAppend(node, s.message)) {
    why = Reasons({why, "EZYMSG.NOW left behind: the BBS waits for ever"});
  }
  const RunResult again = node.Run({s.command}, {{"QUASP_LOCK_WAIT", "5"}});
  why = Reasons({why, Status(again), s.check(node)});
  if (!why.empty() && std::getenv("QUASP_KEEP_SCRATCH") != nullptr) why += " [" + node.dir() + "]";
  return why;
}

// ---- TOSS ----------------------------------------------------------------------

BbsScenario TossScenario() {
  const BbsMessage bbs{kTossBase, "Written during the toss", "The BBS appended this\r"};
  // What an uncut toss stores, and the BBS's message.
  auto want = std::make_shared<std::map<std::string, int>>();
  ScratchNode clean;
  SetUpSweptToss(clean);
  EXPECT_EQ(clean.Run({"toss"}).status, 0);
  std::string why;
  *want = StoredMessages(clean, &why);
  EXPECT_EQ(why, "");
  (*want)["ECHO.ONE|" + bbs.subject + "|" + bbs.text] += 1;
  return {"toss", SetUpSweptToss, "toss", bbs, [want](const ScratchNode& node) {
            std::string whole;
            const std::map<std::string, int> stored = StoredMessages(node, &whole);
            return Reasons({whole, CompareCounts(*want, stored)});
          }};
}

// ---- FIX and PACK ----------------------------------------------------------------

// A base's messages as a reader sees them, in order, and its last-read word.
struct BaseView {
  std::vector<std::string> messages;
  std::string lastcomb;
};

std::string Key(const RawRead& m) {
  return m.to + "|" + m.from + "|" + m.subject + "|" + std::to_string(m.attr) + "|" + m.text;
}

BaseView ViewOf(const ScratchNode& node) {
  BaseView view;
  for (const RawRead& m : ReadBase(node, kRewrittenBase)) view.messages.push_back(Key(m));
  view.lastcomb = node.Read("msgbase/LASTCOMB.BBS");
  return view;
}

// Two outcomes are right: the rewrite before the BBS's append, or after it.
BbsScenario RewriteScenario(const std::string& command) {
  const BbsMessage bbs{kRewrittenBase, "Written during the rewrite", "The BBS appended this\r"};
  auto before = std::make_shared<BaseView>(), after = std::make_shared<BaseView>();
  {
    ScratchNode clean;
    SetUpSweptBase(clean);
    EXPECT_EQ(clean.Run({command}).status, 0);
    EXPECT_TRUE(BbsAppend(clean, bbs));
    *before = ViewOf(clean);
  }
  {
    ScratchNode clean;
    SetUpSweptBase(clean);
    EXPECT_TRUE(BbsAppend(clean, bbs));
    EXPECT_EQ(clean.Run({command}).status, 0);
    *after = ViewOf(clean);
  }
  const std::string mine = "All|Sysop|" + bbs.subject + "|64|" + bbs.text;
  return {
      command, SetUpSweptBase, command, bbs,
      [before, after, mine](const ScratchNode& node) -> std::string {
        std::vector<RawRead> messages;
        const std::string whole = ReadWholeBase(node, kRewrittenBase, &messages);
        const BaseView now = ViewOf(node);
        const long copies = std::count(now.messages.begin(), now.messages.end(), mine);
        std::string what;
        if (copies != 1) {
          what = "the BBS's message is there " + std::to_string(copies) + " times";
        } else if (now.messages != before->messages && now.messages != after->messages) {
          what = "the base (" + std::to_string(now.messages.size()) +
                 " messages) is neither the rewrite before the BBS's append nor the one after";
        } else if (now.lastcomb != (now.messages == before->messages ? before : after)->lastcomb) {
          what = "the last-read pointer is not where the rewrite leaves it";
        }
        return Reasons({whole, what});
      }};
}

// ---- The sweeps ------------------------------------------------------------------

void SweepOrFail(const BbsScenario& s, bool during) {
  const long calls = CountRun(s.setup, {s.command}).calls;
  ASSERT_GT(calls, 10) << "the shim saw no calls";
  const SweepResult r = SweepPoints(SweepRange(1, calls + 1, 6), [&](long k) {
    return during ? AppendedDuringTheRun(s, k) : KilledThenAppended(s, k);
  });
  const std::string kind =
      during ? " BBS appending during the run" : " killed, then the BBS appends";
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  EXPECT_EQ(r.broken, 0) << s.name << kind << ": " << r.broken << " of " << r.points
                         << " points broken, " << calls << " calls" << failures;
  std::cout << "[ sweep    ] " << s.name << kind << ": " << r.points << " points over " << calls
            << " calls, " << r.broken << " broken"
            << (r.broken ? " (k = " + PointList(r.broken_points) + ")" : "") << "\n";
}

// The BBS of the sweeps itself: it waits while EZYMSG.NOW is there and
// appends at the first call after it went, whole and exactly once.
TEST(BbsAppendCrashSweep, TheBbsWaitsWhileEzymsgNowIsThere) {
  const BbsMessage m{7, "From the BBS", "Appended once\r"};
  for (const bool taken : {false, true}) {
    ScratchNode node;
    node.MakeDir("msgbase");
    if (taken) node.Write("msgbase/EZYMSG.NOW", "");
    const std::map<std::string, std::string> env = BbsDuringRunEnv(node, m, 1);
    // The unlink is the holder letting go: the BBS appends at the call after it.
    const std::vector<std::string> steps =
        taken ? std::vector<std::string>{"unlink:msgbase/EZYMSG.NOW", "mkdir:d"}
              : std::vector<std::string>{"mkdir:d"};
    EXPECT_EQ(RunProbe(node, steps, env), 0);
    EXPECT_EQ(BbsAppendedAt(node), taken ? 2 : 1);
    EXPECT_FALSE(BbsSemaphoreTaken(node));
    std::vector<RawRead> messages;
    EXPECT_EQ(ReadWholeBase(node, 7, &messages), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subject, m.subject);
    EXPECT_EQ(messages[0].text, m.text);
  }
}

// The BBS appends before the command changes anything, and after it ended:
// the points that hold today.
TEST(BbsAppendCrashSweep, AppendBeforeAndAfterTheRun) {
  for (const BbsScenario& s : {TossScenario(), RewriteScenario("FIX"), RewriteScenario("PACK")}) {
    const long calls = CountRun(s.setup, {s.command}).calls;
    EXPECT_EQ(AppendedDuringTheRun(s, 1), "") << s.name << ", before the run";
    EXPECT_EQ(AppendedDuringTheRun(s, calls + 1), "") << s.name << ", after the run";
    EXPECT_EQ(KilledThenAppended(s, 1), "") << s.name << ", killed before its first call";
  }
}

TEST(BbsAppendCrashSweep, TossKilledThenTheBbsAppends) { SweepOrFail(TossScenario(), false); }
TEST(BbsAppendCrashSweep, FixKilledThenTheBbsAppends) {
  SweepOrFail(RewriteScenario("FIX"), false);
}
TEST(BbsAppendCrashSweep, PackKilledThenTheBbsAppends) {
  SweepOrFail(RewriteScenario("PACK"), false);
}
TEST(BbsAppendCrashSweep, TossWhileTheBbsAppends) { SweepOrFail(TossScenario(), true); }
TEST(BbsAppendCrashSweep, FixWhileTheBbsAppends) { SweepOrFail(RewriteScenario("FIX"), true); }
TEST(BbsAppendCrashSweep, PackWhileTheBbsAppends) { SweepOrFail(RewriteScenario("PACK"), true); }

}  // namespace
}  // namespace quasp::test_support
