// The crash-injection sweep: a command is run with a fault injected at the
// k-th file-changing system call (SIGKILL before it, or ENOSPC from it on),
// for every k in turn, then run again without the fault, and a scenario's
// invariants are checked on what the two runs left.
//
// A scenario is a fresh node built in code, the command line, and a check.
// To sweep another command, write one more scenario (see README, "Crash
// sweep") and call SweepOrFail with it.
//
// The power-cut sweep cuts the power after each sync instead: everything the
// disk did not yet hold then is undone before the run after it. The BBS
// helpers append a message to a base as the BBS does, between runs or in the
// middle of one. The checks at the end are shared by those sweeps.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {

enum class Fault { kKill, kDiskFull };

struct SweepScenario {
  std::string name;
  // Builds the node the faulted run starts from (called once per point, in
  // a fresh directory; keep it cheap).
  std::function<void(ScratchNode&)> setup;
  std::vector<std::string> args;        // the faulted run, e.g. {"toss"}
  std::vector<std::string> rerun_args;  // the run after it; empty: args
  // What must hold after the rerun: "" when all is well, else why not.
  std::function<std::string(const ScratchNode&, const RunResult& rerun)> check;
  // The clock of the run after the fault (QUASP_NOW); empty: the usual one.
  // A later time keeps the rerun's new files (packets) from taking names the
  // faulted run used, as a real rerun's clock does.
  std::string rerun_now;
};

struct SweepResult {
  long calls = 0;                     // file-changing calls (syncs) of a clean run
  int points = 0;                     // faulted runs made
  int broken = 0;                     // points whose check failed
  std::vector<std::string> failures;  // "k=...: why" for the first few (all when full)
  std::vector<long> broken_points;    // every k whose check failed, ascending
};

// "3, 7-12, 20": the points, runs of consecutive ones joined.
std::string PointList(const std::vector<long>& points);

// The number of file-changing calls of a clean run of the scenario.
long CountCalls(const SweepScenario& scenario);

// Runs the sweep over the calls 1, 1 + stride, ... (stride 1: every call),
// `jobs` points at a time.
SweepResult Sweep(const SweepScenario& scenario, Fault fault, int stride, int jobs = 8);

// The stride for the sweep size: every call under QUASP_SWEEP=full (make
// crash-sweep), else about `ci_points` points spread over the run.
int SweepStride(long calls, int ci_points);
bool FullSweep();

// One faulted run of `args` in a node already set up.
RunResult RunWithFault(ScratchNode& node, const std::vector<std::string>& args, Fault fault,
                       long k);

// The trace of a clean run, one line per call ("k call target"), to tell
// which call a failing point stopped at.
std::vector<std::string> TraceCalls(const SweepScenario& scenario);

// Runs `point(k)` for each k of `points`, `jobs` at a time, and gathers the
// failures ("" from `point` is a pass); QUASP_SWEEP_POINT=k runs k alone.
// `describe(k)` may add where k is, for the failure lines.
SweepResult SweepPoints(std::vector<long> points, const std::function<std::string(long)>& point,
                        int jobs = 8, const std::function<std::string(long)>& describe = nullptr);

// The points of a sweep over first..last: all of them under QUASP_SWEEP=full,
// else about `ci_points` spread evenly, both ends included.
std::vector<long> SweepRange(long first, long last, int ci_points);

// ---- Power cuts ------------------------------------------------------------
//
// The run is stopped right after its sync number k returns (SIGKILL), and
// every change not yet durable at that moment is undone. Bytes written to or
// cut from a file are durable once that file was fsynced or fdatasynced after
// them, or its file system syncfs'd; a name made, removed or renamed is
// durable once its directory (both of them, for a rename between two) was
// fsynced after it, or its file system synced. The shim journals every change
// (tests/sweep/fault_shim.cc, mode powercut), the programs quasp starts
// included; ReplayPowerCut undoes them newest first.

// The boot the cut runs on, and the one of every run after the cut.
inline constexpr const char* kBootBeforeCut = "sweep-boot-before-the-cut";
inline constexpr const char* kBootAfterCut = "sweep-boot-after-the-cut";

// The environment of a run after the cut: the new boot.
std::map<std::string, std::string> AfterCutEnv();

// The environment of a run with the power cut right after sync k, its
// changes journalled into the directory `journal`.
std::map<std::string, std::string> PowerCutEnv(const ScratchNode& node, long k,
                                               const std::string& journal);

// Runs `args` in `node` with the power cut right after sync k (0: just before
// the first; past the last sync: once the run has ended), then undoes what was
// not durable. "" when the cut was modelled, else what kept it from that.
std::string RunWithPowerCut(ScratchNode& node, const std::vector<std::string>& args, long k,
                            RunResult* run = nullptr, const std::string& now = "");

// Undoes every change journalled in `journal` that no later sync made
// durable, newest first; touches nothing outside `root`. "" or what failed.
std::string ReplayPowerCut(const std::string& journal, const std::string& root);

// The syncs (fsync, fdatasync, syncfs, sync) and file-changing calls of a
// clean run of `args` in a node `setup` builds.
struct RunCounts {
  long calls = 0, syncs = 0;
};
RunCounts CountRun(const std::function<void(ScratchNode&)>& setup,
                   const std::vector<std::string>& args);

// The clean run's trace as TraceCalls gives it, with the node's directory
// taken off the paths; SyncCall(trace, k) is the line of sync k.
std::vector<std::string> TraceRun(const std::function<void(ScratchNode&)>& setup,
                                  const std::vector<std::string>& args);
std::string SyncCall(const std::vector<std::string>& trace, long k);

struct PowerCutScenario {
  std::string name;
  std::function<void(ScratchNode&)> setup;
  std::vector<std::string> args;         // the run the cut stops, and the rerun
  std::vector<std::string> follow_up;    // the run after the rerun; empty: none
  std::string rerun_now, follow_up_now;  // their clocks; empty: the usual one
  // What must hold after the rerun, and after the follow-up: "" or why not.
  std::function<std::string(const ScratchNode&, const RunResult&)> after_rerun;
  std::function<std::string(const ScratchNode&, const RunResult&)> after_follow_up;
};

// One point: the cut after sync k, the rerun and the follow-up, both on the
// new boot, and the checks. "" or what broke.
std::string PowerCutPoint(const PowerCutScenario& scenario, long k);

// The cut after each sync 0 .. S + 1 of a clean run with S syncs (see
// SweepRange); `result.calls` is S.
SweepResult PowerCutSweep(const PowerCutScenario& scenario, int ci_points, int jobs = 8);

// ---- A BBS appending to a base ----------------------------------------------

// One message as the BBS writes it: a local message from Sysop to All whose
// TextLength counts the NUL after its text.
struct BbsMessage {
  int base = 1;
  std::string subject;
  std::string text;  // without the NUL
};

// The 186-byte header record (text pointer 0) and the text with its NUL.
std::string BbsRecord(const BbsMessage& m);

// Whether the BBS's semaphore msgbase/EZYMSG.NOW is there.
bool BbsSemaphoreTaken(const ScratchNode& node);

// Appends `m` as the BBS does (its text at the end of the text file, its
// header after the last whole record) unless EZYMSG.NOW is there: the BBS
// waits then, and nothing is appended. Whether it appended.
bool BbsAppend(ScratchNode& node, const BbsMessage& m);

// Runs `args` while the BBS appends `m` just before file-changing call k of
// the run, or at the first call after it at which EZYMSG.NOW is gone;
// `*appended_at` is the call it appended at, 0 when it never could.
RunResult RunWhileBbsAppends(ScratchNode& node, const std::vector<std::string>& args,
                             const BbsMessage& m, long k, long* appended_at);
// The same for any program: the environment that has the BBS append, and
// afterwards the call it appended at (0: none).
std::map<std::string, std::string> BbsDuringRunEnv(ScratchNode& node, const BbsMessage& m, long k);
long BbsAppendedAt(ScratchNode& node);

// Runs the probe (tests/sweep/power_cut_probe.cc: file changes scripted by
// `steps`) in the node with `env` added; its exit status (128 + signal).
int RunProbe(const ScratchNode& node, const std::vector<std::string>& steps,
             const std::map<std::string, std::string>& env);

// ---- What the sweeps check ----------------------------------------------------

// Base n's messages (read with ReadRawBase); "" when the base is whole: whole
// header records, every text within the text file and where the one before it
// ended, each followed by a NUL, and no text after the last one.
std::string ReadWholeBase(const ScratchNode& node, int n, std::vector<RawRead>* messages);

// The areas of system/AREA.CFG with their base numbers, in order.
std::vector<std::pair<std::string, int>> AreaBases(const ScratchNode& node);

// How often each message is stored: "<tag>|<subject>|<text>" for each message
// of each area's base, "netmail/|<subject>|<text>" for each *.MSG file of
// netmail/. `*why` tells the first base that is not whole, or an area listed
// twice.
std::map<std::string, int> StoredMessages(const ScratchNode& node, std::string* why);

// "" when the counts agree, else the first few messages counted otherwise.
std::string CompareCounts(const std::map<std::string, int>& want,
                          const std::map<std::string, int>& got);

// The reply links of base n by message: "<subject>|<text>" of each message
// to those of its PrevReply and NextReply ("-" for none).
std::map<std::string, std::string> ReplyLinks(const ScratchNode& node, int n);
// "" when they agree, else the first message linked otherwise.
std::string CompareLinks(const std::map<std::string, std::string>& want,
                         const std::map<std::string, std::string>& got);

// The tags LINK.LOG names; "" when `got` holds each of `want`, else the first
// one missing.
std::set<std::string> LinkLog(const ScratchNode& node);
std::string MissingLinks(const std::set<std::string>& want, const std::set<std::string>& got);

// The first file below the node whose name is one of `names` or ends in one
// of `endings` (case ignored); "" when there is none.
std::string LeftBehind(const ScratchNode& node, const std::vector<std::string>& names,
                       const std::vector<std::string>& endings);

// The reasons that are not "", joined by "; ".
std::string Reasons(const std::vector<std::string>& reasons);

// A message's key or a text shown in a failure line: control characters as
// "\r" or "\xNN", cut to `width`.
std::string Printable(const std::string& text, size_t width = 60);

}  // namespace quasp::test_support

namespace quasp::test_support {

// The environment that stops a run at its n-th call changing a file whose
// name matches the shell pattern `file` (any case; tests/sweep/fault_shim.cc):
// killed just before it, or with `torn` a write there goes half through and
// the run is killed right after it.
std::map<std::string, std::string> StopAtFileCall(const std::string& file, long n,
                                                  bool torn = false);

// Stops a toss just before it writes to the bases for the (`written` + 1)-th
// time. A toss keeps what it stores in memory until a checkpoint or the end
// of a packet writes it, so the run dies as a kill in the middle of the
// messages after its last such write leaves it. Each write takes the BBS's
// semaphore EZYMSG.NOW and lets go of it: two calls on that file.
std::map<std::string, std::string> KillTossBeforeStoring(int written);

}  // namespace quasp::test_support
