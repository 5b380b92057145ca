/*
 * Drives quasp runs with a preloaded library, steered by environment variables, that counts,
 * traces or faults calls. Sweep takes the call count from one counting run, picks the points to
 * fault, and hands them to worker threads. Each point gets a fresh node, a faulted run, a rerun
 * and the scenario's check. The workers share an atomic index and a mutex-guarded failure list, so
 * a scenario's setup and check must bear being called from several threads at once.
 */
#include "tests/support/crash_sweep.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace quasp::test_support {
namespace {

// These variables are set in the child alone, so the test process is never preloaded. The report
// and trace variables are left out when their path is empty.
std::map<std::string, std::string> FaultEnv(const std::string& mode, long at,
                                            const std::string& report = "",
                                            const std::string& trace = "") {
  std::map<std::string, std::string> env = {{"LD_PRELOAD", QUASP_FAULT_SHIM},
                                            {"QUASP_FAULT_MODE", mode},
                                            {"QUASP_FAULT_AT", std::to_string(at)},
                                            {"QUASP_LOCK_WAIT", "5"},
                                            {"QUASP_SEMAPHORE_WAIT", "1"}};
  if (!report.empty()) env["QUASP_FAULT_REPORT"] = report;
  if (!trace.empty()) env["QUASP_FAULT_TRACE"] = trace;
  return env;
}

std::string RunPoint(const SweepScenario& s, Fault fault, long k, long calls) {
  ScratchNode node;
  s.setup(node);
  // Run reports death by a signal as 128 plus its number, so SIGKILL reads as 137. A disk-full run
  // may end with any status; only the check judges it.
  RunResult faulted = node.Run(s.args, FaultEnv(fault == Fault::kKill ? "kill" : "enospc", k));
  // Past the last call there is nothing left to kill: the run ends as a clean one.
  if (fault == Fault::kKill && faulted.status != 128 + 9 && k <= calls) {
    return "the run was not killed (status " + std::to_string(faulted.status) + ")";
  }
  const std::vector<std::string>& again = s.rerun_args.empty() ? s.args : s.rerun_args;
  // An empty rerun_now has to drop the argument, so that Run's default clock applies; passed on as
  // an empty string it would leave QUASP_NOW unset by the run.
  RunResult rerun = s.rerun_now.empty()
                        ? node.Run(again, {{"QUASP_LOCK_WAIT", "5"}})
                        : node.Run(again, {{"QUASP_LOCK_WAIT", "5"}}, s.rerun_now);
  std::string why = s.check(node, rerun);
  if (!why.empty() && std::getenv("QUASP_KEEP_SCRATCH") != nullptr) why += " [" + node.dir() + "]";
  return why;
}

}  // namespace

RunResult RunWithFault(ScratchNode& node, const std::vector<std::string>& args, Fault fault,
                       long k) {
  return node.Run(args, FaultEnv(fault == Fault::kKill ? "kill" : "enospc", k));
}

bool FullSweep() {
  const char* v = std::getenv("QUASP_SWEEP");
  return v != nullptr && std::string(v) == "full";
}

int SweepStride(long calls, int ci_points) {
  if (FullSweep() || calls <= ci_points) return 1;
  // Rounds up, so the sweep stays near ci_points: 250 calls for 100 points give (250 + 99) / 100 =
  // 3, while rounding down to 2 would make over 120 runs.
  return static_cast<int>((calls + ci_points - 1) / ci_points);
}

long CountCalls(const SweepScenario& s) {
  ScratchNode node;
  s.setup(node);
  const std::string report = node.Path("fault-count.txt");
  node.Run(s.args, FaultEnv("count", 0, report));
  std::ifstream in(report);
  long calls = 0;
  in >> calls;
  std::remove(report.c_str());
  return calls;
}

std::vector<std::string> TraceCalls(const SweepScenario& s) {
  ScratchNode node;
  s.setup(node);
  const std::string trace = node.Path("fault-trace.txt");
  node.Run(s.args, FaultEnv("count", 0, "", trace));
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

SweepResult Sweep(const SweepScenario& s, Fault fault, int stride, int jobs) {
  SweepResult result;
  result.calls = CountCalls(s);
  std::vector<long> points;
  // The last call too: what comes after it must hold up as well.
  for (long k = 1; k <= result.calls + 1; k += stride) points.push_back(k);
  // QUASP_SWEEP_POINT=k: just that point, to look at one failure.
  if (const char* one = std::getenv("QUASP_SWEEP_POINT")) points.assign(1, std::atol(one));
  result.points = static_cast<int>(points.size());
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::pair<long, std::string>> broken;
  auto work = [&] {
    // Each index goes to one worker; a worker that draws an index past the end stops.
    for (size_t i = next++; i < points.size(); i = next++) {
      std::string why = RunPoint(s, fault, points[i], result.calls);
      if (why.empty()) continue;
      std::lock_guard<std::mutex> hold(lock);
      broken.emplace_back(points[i], why);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  // Threads finish in no fixed order; sorting by k makes the ten reported failures the lowest
  // points, while broken counts them all.
  std::sort(broken.begin(), broken.end());
  result.broken = static_cast<int>(broken.size());
  for (size_t i = 0; i < broken.size() && i < 10; ++i) {
    result.failures.push_back("k=" + std::to_string(broken[i].first) + ": " + broken[i].second);
  }
  return result;
}

}  // namespace quasp::test_support
