// TOSS, SCAN, FIX and PACK under a power cut after each of their syncs: the
// run stops right after sync k, everything the disk did not hold yet is
// undone (tests/support/crash_sweep.h says what counts as held), and the
// command runs again on a new boot, then its natural follow-up. Nothing may
// be lost, stored or sent twice, no base torn, no last-read pointer moved
// otherwise than an uncut run moves it, no area that needs linking forgotten.
// The model itself is tried first, on a probe program of scripted changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/sweep/sweep_nodes.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// Every file and directory below the node with its bytes ("/" for a
// directory).
std::map<std::string, std::string> Tree(const ScratchNode& node) {
  // A sorted map gives the tree one fixed order, however the directory iterator walks it, so two
  // trees with equal entries compare equal.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(node.dir())) {
    // The extra 1 drops the slash after the node directory, which leaves names relative to the
    // node, such as "d/x". That is the form the cases below use for their expected trees.
    const std::string name = e.path().string().substr(node.dir().size() + 1);
    tree[name] = e.is_directory() ? "/" : node.Read(name);
  }
  return tree;
}

// Joins the tree into one line in name order, so that a failed EXPECT_EQ shows the expected and
// the actual tree side by side.
std::string Describe(const std::map<std::string, std::string>& tree) {
  std::string out;
  for (const auto& [name, bytes] : tree) out += " " + name + "=" + Printable(bytes, 20);
  return out;
}

// ---- The model, on the probe ------------------------------------------------

// Runs the probe's `steps` in the node under the power cut after sync k,
// and undoes what was not durable; its exit status.
int CutProbe(ScratchNode& node, const std::vector<std::string>& steps, long k, std::string* why) {
  // The journal stands beside the node directory, not in it: inside, Tree would list it and the
  // replay would be working on a directory that holds its own journal.
  const std::string journal = node.dir() + ".journal";
  fs::create_directory(journal);
  // The probe has to end before the replay starts, because the replay changes the same directory
  // the probe writes to.
  const int status = RunProbe(node, steps, PowerCutEnv(node, k, journal));
  *why = ReplayPowerCut(journal, node.dir());
  // Only now can the journal go, since ReplayPowerCut takes it as input. Removing it also leaves
  // nothing beside the node once the case is done.
  fs::remove_all(journal);
  return status;
}

// One script for the probe: the tree it starts from, the changes it makes in order, and the whole
// tree expected once the changes that were not durable are undone. A name missing from `after`
// must be missing on disk too, so an empty `after` asks for an empty node.
struct ModelCase {
  const char* name;
  std::map<std::string, std::string> before;  // "/" makes a directory
  std::vector<std::string> steps;
  long cut;  // after this sync; 99: after the run
  std::map<std::string, std::string> after;
};

TEST(PowerCutCrashSweep, TheModelKeepsWhatWasSyncedAndNothingElse) {
  // The cases keep a file's bytes and its name apart. Writing g and syncing only the directory
  // leaves g present but empty; syncing only g leaves no g at all, because its name was never
  // held. A rename from a to b needs both directories synced: with b alone, x is back in a. With
  // cut 1, f goes 0, 1, sync, stop, so it holds 1 and the later 2 is never seen.
  const std::vector<ModelCase> cases = {
      {"unsynced write", {{"f", "old"}}, {"write:f:new"}, 99, {{"f", "old"}}},
      {"synced write", {{"f", "old"}}, {"write:f:new", "fsync:f"}, 99, {{"f", "new"}}},
      {"new file, its directory unsynced", {}, {"write:g:new", "fsync:g"}, 99, {}},
      {"new file, both synced", {}, {"write:g:new", "fsync:g", "fsync:."}, 99, {{"g", "new"}}},
      {"new file, only its directory synced", {}, {"write:g:new", "fsync:."}, 99, {{"g", ""}}},
      {"rename over a file, unsynced",
       {{"f", "old"}},
       {"write:t:new", "fsync:t", "fsync:.", "rename:t:f"},
       99,
       {{"f", "old"}, {"t", "new"}}},
      {"rename over a file, synced",
       {{"f", "old"}},
       {"write:t:new", "fsync:t", "fsync:.", "rename:t:f", "fsync:."},
       99,
       {{"f", "new"}}},
      {"unsynced unlink", {{"f", "old"}}, {"unlink:f"}, 99, {{"f", "old"}}},
      {"synced unlink", {{"f", "old"}}, {"unlink:f", "fsync:."}, 99, {}},
      {"unsynced truncation", {{"f", "hello"}}, {"truncate:f:2"}, 99, {{"f", "hello"}}},
      {"appends around a sync",
       {{"f", "a"}},
       {"append:f:b", "fsync:f", "append:f:c"},
       99,
       {{"f", "ab"}}},
      {"cut after the first sync",
       {{"f", "0"}},
       {"write:f:1", "fsync:f", "write:f:2", "fsync:f"},
       1,
       {{"f", "1"}}},
      {"cut before any sync", {{"f", "0"}}, {"write:f:1", "fsync:f"}, 0, {{"f", "0"}}},
      {"syncfs holds everything",
       {{"f", "old"}},
       {"mkdir:d", "write:d/x:1", "unlink:f", "syncfs:."},
       99,
       {{"d", "/"}, {"d/x", "1"}}},
      {"new directory, its parent unsynced",
       {},
       {"mkdir:d", "write:d/x:1", "fsync:d/x", "fsync:d"},
       99,
       {}},
      {"unsynced rmdir", {{"e", "/"}}, {"rmdir:e"}, 99, {{"e", "/"}}},
      {"rename between directories, one synced",
       {{"a", "/"}, {"b", "/"}, {"a/x", "1"}},
       {"rename:a/x:b/x", "fsync:b"},
       99,
       {{"a", "/"}, {"b", "/"}, {"a/x", "1"}}},
      {"rename between directories, both synced",
       {{"a", "/"}, {"b", "/"}, {"a/x", "1"}},
       {"rename:a/x:b/x", "fsync:b", "fsync:a"},
       99,
       {{"a", "/"}, {"b", "/"}, {"b/x", "1"}}},
      {"a started program's new file", {}, {"sh:echo hi > c"}, 99, {}},
      {"a started program's new file, synced",
       {},
       {"sh:echo hi > c", "syncfs:."},
       99,
       {{"c", "hi\n"}}},
      {"a started program's overwrite", {{"f", "old"}}, {"sh:echo new > f"}, 99, {{"f", "old"}}},
  };
  for (const ModelCase& c : cases) {
    ScratchNode node;
    for (const auto& [name, bytes] : c.before) {
      // The map hands out "a" before "a/x", so a directory is made before the files in it,
      // whatever order the case lists them in.
      if (bytes == "/") node.MakeDir(name);
      else node.Write(name, bytes);
    }
    std::string why;
    const int status = CutProbe(node, c.steps, c.cut, &why);
    // No case has 99 syncs, so with that value the probe runs to its end and exits 0. A smaller
    // cut kills it, and the status is 137, which is 128 plus SIGKILL's number 9.
    EXPECT_EQ(status, c.cut == 99 ? 0 : 128 + 9) << c.name;
    // A replay that failed is reported apart from a wrong tree, as the tree says nothing about the
    // model when the undoing itself went wrong.
    EXPECT_EQ(why, "") << c.name;
    std::map<std::string, std::string> want = c.after;
    EXPECT_EQ(Describe(Tree(node)), Describe(want)) << c.name;
  }
}

// The journal holds everything quasp changes: cut before its first sync, a
// toss leaves the node byte for byte as it found it.
TEST(PowerCutCrashSweep, TossCutBeforeItsFirstSyncLeavesTheNodeAsItWas) {
  ScratchNode node;
  SetUpSweptToss(node);
  const std::map<std::string, std::string> before = Tree(node);
  RunResult cut;
  // An assertion that stops the test: if the cut or its undoing failed, comparing the trees below
  // would mean nothing.
  ASSERT_EQ(RunWithPowerCut(node, {"toss"}, 0, &cut), "");
  EXPECT_EQ(cut.status, 128 + 9);
  EXPECT_EQ(Describe(Tree(node)), Describe(before));
}

// ---- TOSS ----------------------------------------------------------------------

std::multiset<uint16_t> DupeKeys(const ScratchNode& node) {
  // The file is read as 16-bit words. A multiset ignores where a key stands but counts how often
  // it occurs, so a key entered twice by a rerun shows up. An odd last byte is passed over, and an
  // empty file gives no keys.
  const std::string words = node.Read("system/MSGIDFST.QSP");
  std::multiset<uint16_t> keys;
  for (size_t at = 0; at + 2 <= words.size(); at += 2) {
    keys.insert(platform::DecodeFixed16(&words[at]));
  }
  return keys;
}

// What a toss, and LINK after it, leave in an uncut run.
struct TossReference {
  std::map<std::string, int> stored;
  std::multiset<uint16_t> keys;
  std::string lastcomb;
  std::set<std::string> link_log;
  // Keyed by area tag, so a checked node is matched by name and its links are read from whatever
  // base number it gave that area.
  std::map<std::string, std::map<std::string, std::string>> links;  // by area
};

// Like the other checks here, returns an empty string when all is well and the reason otherwise,
// so that results can be handed to Reasons together.
std::string Status(const RunResult& run) {
  return run.status == 0 ? "" : "ended with status " + std::to_string(run.status);
}

// Judges the node after the second toss, before LINK has run, against the state the uncut toss
// left at that same moment.
std::string CheckTossed(const ScratchNode& node, const RunResult& rerun, const TossReference& ref) {
  std::string whole;
  // This call also fills `whole`, so it has to come before the list below that reads it.
  const std::map<std::string, int> stored = StoredMessages(node, &whole);
  const std::multiset<uint16_t> keys = DupeKeys(node);
  // The key message gives only counts, while the comparison covers the values: equal numbers in it
  // mean that the keys themselves differ.
  return Reasons(
      {Status(rerun),
       LeftBehind(node, {"RESUME.QSP", "COMMIT.QSP", "SWAP.QSP", "LINK.$$$", "0A1F3C7E.TU0"},
                  {".$$$", ".PKT", ".BAD", ".TSD"}),
       whole, CompareCounts(ref.stored, stored),
       keys == ref.keys ? ""
                        : std::to_string(keys.size()) + " dupe keys, not the " +
                              std::to_string(ref.keys.size()) + " of the messages tossed",
       node.Read("msgbase/LASTCOMB.BBS") == ref.lastcomb ? "" : "LASTCOMB.BBS differs",
       MissingLinks(ref.link_log, LinkLog(node))});
}

// Judges the node after the follow-up LINK and stops at the first area that differs. A failed LINK
// is reported alone, as the links would then say little.
std::string CheckLinked(const ScratchNode& node, const RunResult& link, const TossReference& ref) {
  if (link.status != 0) return Status(link);
  for (const auto& [tag, base] : AreaBases(node)) {
    const auto it = ref.links.find(tag);
    if (it == ref.links.end()) return tag + " is no area of the uncut run";
    if (std::string why = CompareLinks(it->second, ReplyLinks(node, base)); !why.empty()) {
      return tag + ": " + why;
    }
  }
  return "";
}

// Makes the reference from an uncut run on a node set up by the same function as the swept ones.
// It is held by a shared pointer because both checks use it after this function has returned.
PowerCutScenario TossCut() {
  auto ref = std::make_shared<TossReference>();
  ScratchNode clean;
  SetUpSweptToss(clean);
  RunResult toss = clean.Run({"toss"});
  EXPECT_EQ(toss.status, 0) << toss.output;
  std::string why;
  // All that CheckTossed compares is read here, before LINK runs, since LINK may change the node
  // and the first check comes before it.
  ref->stored = StoredMessages(clean, &why);
  EXPECT_EQ(why, "");
  ref->keys = DupeKeys(clean);
  ref->lastcomb = clean.Read("msgbase/LASTCOMB.BBS");
  ref->link_log = LinkLog(clean);
  // With an empty list, the check that no area needing a link is forgotten would have nothing to
  // look for and would pass whatever happened.
  EXPECT_FALSE(ref->link_log.empty());
  EXPECT_EQ(clean.Run({"link"}).status, 0);
  // Read only after LINK has succeeded: these are the links CheckLinked expects to find.
  for (const auto& [tag, base] : AreaBases(clean)) ref->links[tag] = ReplyLinks(clean, base);
  return {
      "toss",
      SetUpSweptToss,
      {"toss"},
      {"link"},
      "",
      "",
      [ref](const ScratchNode& node, const RunResult& r) { return CheckTossed(node, r, *ref); },
      [ref](const ScratchNode& node, const RunResult& r) { return CheckLinked(node, r, *ref); }};
}

// ---- SCAN ---------------------------------------------------------------------

PowerCutScenario ScanCut() {
  // Needs no uncut reference: the follow-up is a second scan, and the same check judges the node
  // after both, so the extra scan must not disturb what the first rerun left.
  return {"scan",         SetUpSweptScan,        {"scan"},
          {"scan"},       "2026-12-21 14:06:30", "2026-12-21 14:08:10",
          CheckSweptScan, CheckSweptScan};
}

// ---- FIX and PACK ----------------------------------------------------------------

struct RewriteReference {
  // The same base at two moments: `base` right after FIX or PACK, `linked` after the LINK that
  // follows.
  RawBase base, linked;
  std::string lastcomb;
  std::set<std::string> link_log;
};

std::string CheckRewritten(const ScratchNode& node, const RunResult& rerun,
                           const RewriteReference& ref) {
  // The messages serve only to give a count in the failure text; whether the base is right is
  // decided by its raw bytes.
  std::vector<RawRead> messages;
  const std::string whole = ReadWholeBase(node, kRewrittenBase, &messages);
  const RawBase now = ReadBaseFiles(node, kRewrittenBase);
  const bool same = now.header == ref.base.header && now.text == ref.base.text;
  // The expected count is the header length divided by 186, the bytes each message takes there:
  // 1860 bytes would be reported as 10 messages.
  return Reasons({Status(rerun), whole,
                  same ? ""
                       : "the base is not the one an uncut run makes (" +
                             std::to_string(messages.size()) + " messages, not " +
                             std::to_string(ref.base.header.size() / 186) + ")",
                  LeftBehind(node, {}, {".$$$", ".$$C", ".$$L"}),
                  node.Read("msgbase/LASTCOMB.BBS") == ref.lastcomb
                      ? ""
                      : "the last-read pointer is not where an uncut run leaves it",
                  MissingLinks(ref.link_log, LinkLog(node))});
}

// Shared by FIX and PACK, each measured against an uncut run of its own command. The order matters
// as in TossCut: base, pointers and link list are read first, then LINK runs, then the linked base
// is read.
PowerCutScenario RewriteCut(const std::string& command) {
  auto ref = std::make_shared<RewriteReference>();
  ScratchNode clean;
  SetUpSweptBase(clean);
  RunResult run = clean.Run({command});
  EXPECT_EQ(run.status, 0) << run.output;
  ref->base = ReadBaseFiles(clean, kRewrittenBase);
  ref->lastcomb = clean.Read("msgbase/LASTCOMB.BBS");
  ref->link_log = LinkLog(clean);
  EXPECT_EQ(clean.Run({"link"}).status, 0);
  ref->linked = ReadBaseFiles(clean, kRewrittenBase);
  return {
      command,
      SetUpSweptBase,
      {command},
      {"link"},
      "",
      "",
      [ref](const ScratchNode& node, const RunResult& r) { return CheckRewritten(node, r, *ref); },
      [ref](const ScratchNode& node, const RunResult& r) {
        // After LINK only the header is compared; the text was already compared by CheckRewritten
        // before LINK ran.
        return Reasons({Status(r), ReadBaseFiles(node, kRewrittenBase).header == ref->linked.header
                                       ? ""
                                       : "the reply links are not those of an uncut run"});
      }};
}

// ---- The sweeps ------------------------------------------------------------------

void CutOrFail(const PowerCutScenario& scenario) {
  const SweepResult r = PowerCutSweep(scenario, 6);
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  // Guards against a sweep that passes because it cut nowhere: without syncs there are no points
  // to break.
  EXPECT_GT(r.calls, 3) << "the shim saw no syncs";
  EXPECT_EQ(r.broken, 0) << scenario.name << " power cut: " << r.broken << " of " << r.points
                         << " points broken, " << r.calls << " syncs" << failures;
  // Printed for a passing sweep as well, so the number of points tried can be seen in the test's
  // output.
  std::cout << "[ sweep    ] " << scenario.name << " power cut: " << r.points << " points over "
            << r.calls << " syncs, " << r.broken << " broken"
            << (r.broken ? " (k = " + PointList(r.broken_points) + ")" : "") << "\n";
}

// A cut before anything was synced: the point that holds today for each
// command (the sweeps below find the others).
TEST(PowerCutCrashSweep, CutBeforeTheFirstSyncLosesNothing) {
  // The scan needs these two; the sweeps of toss, FIX and PACK further down run without them.
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  // The list is built in full before the first cut, so the uncut reference runs of toss, FIX and
  // PACK all happen up front.
  for (const PowerCutScenario& s : {TossCut(), ScanCut(), RewriteCut("FIX"), RewriteCut("PACK")}) {
    EXPECT_EQ(PowerCutPoint(s, 0), "") << s.name;
  }
}

// Not a check: the calls of a clean run of each command, each sync with its
// point k, to see what a failing point cut after (run with
// --gtest_also_run_disabled_tests; outside the crash sweep's filter).
TEST(PowerCutTrace, DISABLED_SyncsOfEachCommand) {
  for (const auto& [setup, command] :
       std::vector<std::pair<void (*)(ScratchNode&), std::string>>{{SetUpSweptToss, "toss"},
                                                                   {SetUpSweptScan, "scan"},
                                                                   {SetUpSweptBase, "FIX"},
                                                                   {SetUpSweptBase, "PACK"}}) {
    std::cout << "---- " << command << "\n";
    // Starts again for each command, as the points of a sweep count the syncs of one run.
    long k = 0;
    for (const std::string& line : TraceRun(setup, {command})) {
      // The spaces make the call's name match as a whole word, not as part of a file name in the
      // line.
      const bool sync = line.find(" fsync ") != std::string::npos ||
                        line.find(" fdatasync ") != std::string::npos ||
                        line.find(" syncfs ") != std::string::npos;
      // The counter moves only on sync lines and before it is printed, so the first sync is k=1,
      // the point that cuts right after it. Other calls get a bare tab to stay in the same column.
      std::cout << (sync ? "k=" + std::to_string(++k) + "\t" : "\t") << line << "\n";
    }
  }
}

TEST(PowerCutCrashSweep, TossCutAnywhere) { CutOrFail(TossCut()); }

TEST(PowerCutCrashSweep, ScanCutAnywhere) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  CutOrFail(ScanCut());
}

TEST(PowerCutCrashSweep, FixCutAnywhere) { CutOrFail(RewriteCut("FIX")); }
TEST(PowerCutCrashSweep, PackCutAnywhere) { CutOrFail(RewriteCut("PACK")); }

}  // namespace
}  // namespace quasp::test_support
