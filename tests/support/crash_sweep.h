// The crash-injection sweep: a command is run with a fault injected at the
// k-th file-changing system call (SIGKILL before it, or ENOSPC from it on),
// for every k in turn, then run again without the fault, and a scenario's
// invariants are checked on what the two runs left.
//
// A scenario is a fresh node built in code, the command line, and a check.
// To sweep another command, write one more scenario (see README, "Crash
// sweep") and call SweepOrFail with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_node.h"

namespace quasp::test_support {

enum class Fault { kKill, kDiskFull };

struct SweepScenario {
  std::string name;
  // Builds the node the faulted run starts from (called once per point, in
  // a fresh directory; keep it cheap).
  std::function<void(ScratchNode&)> setup;
  std::vector<std::string> args;           // the faulted run, e.g. {"toss"}
  std::vector<std::string> rerun_args;     // the run after it; empty: args
  // What must hold after the rerun: "" when all is well, else why not.
  std::function<std::string(const ScratchNode&, const RunResult& rerun)> check;
  // The clock of the run after the fault (QUASP_NOW); empty: the usual one.
  // A later time keeps the rerun's new files (packets) from taking names the
  // faulted run used, as a real rerun's clock does.
  std::string rerun_now;
};

struct SweepResult {
  long calls = 0;                     // file-changing calls of a clean run
  int points = 0;                     // faulted runs made
  int broken = 0;                     // points whose check failed
  std::vector<std::string> failures;  // "k=...: why" for the first few
};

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

}  // namespace quasp::test_support
