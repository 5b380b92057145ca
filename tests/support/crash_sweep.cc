/*
 * Runs the quasp binary with a preloaded fault shim that disturbs it at a chosen point, and then
 * checks what a later run makes of the remains. A sweep first makes an undisturbed run to count
 * the possible points, then shares the points among threads, with a new scratch node for each one.
 * For power cuts the shim also keeps a journal, which is replayed backwards to take back changes
 * that no sync covered. Further helpers imitate a BBS writing to a message base and read the
 * stored messages back for comparison. Checks answer with a reason as text, where an empty string
 * means that all is well.
 */
#include "tests/support/crash_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/coding.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// The common settings for runs under the shim. Report and trace files are requested only when a
// path is given; mode "count" with point 0 is used for the runs that must go through undisturbed.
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

// Only the presence of the variable counts; even an empty value switches it on.
bool KeepScratch() { return std::getenv("QUASP_KEEP_SCRATCH") != nullptr; }

// One point of a sweep: set up a new node, run with the fault at call k, run again without the
// shim, and let the scenario judge the result. Only a kill has a status that can be demanded, 128
// + 9 = 137; after a full disk the program may end as it sees fit, and the rerun decides.
std::string RunPoint(const SweepScenario& s, Fault fault, long k, long calls) {
  ScratchNode node;
  s.setup(node);
  RunResult faulted = node.Run(s.args, FaultEnv(fault == Fault::kKill ? "kill" : "enospc", k));
  // Past the last call there is nothing left to kill: the run ends as a clean one.
  if (fault == Fault::kKill && faulted.status != 128 + 9 && k <= calls) {
    return "the run was not killed (status " + std::to_string(faulted.status) + ")";
  }
  // A scenario without its own rerun arguments repeats the command that was disturbed.
  const std::vector<std::string>& again = s.rerun_args.empty() ? s.args : s.rerun_args;
  RunResult rerun = s.rerun_now.empty() ? node.Run(again, {{"QUASP_LOCK_WAIT", "5"}})
                                        : node.Run(again, {{"QUASP_LOCK_WAIT", "5"}}, s.rerun_now);
  std::string why = s.check(node, rerun);
  if (!why.empty() && KeepScratch()) why += " [" + node.dir() + "]";
  return why;
}

// An empty time means that the argument is left out, so that the default of Run applies rather
// than an empty string.
RunResult RunAt(ScratchNode& node, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& now) {
  return now.empty() ? node.Run(args, env) : node.Run(args, env, now);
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

// Rounds up, so that the step is never too small for the wanted number of points. For 100 calls
// and 20 points it is (100 + 19) / 20 = 5. As Sweep goes on to calls + 1, that gives 1, 6 and so
// on up to 101, which is 21 points. ci_points must be positive.
int SweepStride(long calls, int ci_points) {
  if (FullSweep() || calls <= ci_points) return 1;
  return static_cast<int>((calls + ci_points - 1) / ci_points);
}

// Learns the number of calls and of syncs from one undisturbed run. The setup has to give the same
// starting state each time, or the counts will not fit the runs that are disturbed later.
RunCounts CountRun(const std::function<void(ScratchNode&)>& setup,
                   const std::vector<std::string>& args) {
  ScratchNode node;
  setup(node);
  const std::string report = node.Path("fault-count.txt");
  node.Run(args, FaultEnv("count", 0, report));
  std::ifstream in(report);
  RunCounts counts;
  in >> counts.calls >> counts.syncs;
  in.close();
  std::remove(report.c_str());
  return counts;
}

long CountCalls(const SweepScenario& s) { return CountRun(s.setup, s.args).calls; }

// Returns the lines as the shim wrote them, with the path of this scratch node still in them;
// TraceRun is the variant whose lines can be compared between nodes.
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

// Each run has a scratch directory of its own, so its path is taken out of the lines; traces from
// two nodes can then be compared directly.
std::vector<std::string> TraceRun(const std::function<void(ScratchNode&)>& setup,
                                  const std::vector<std::string>& args) {
  ScratchNode node;
  setup(node);
  const std::string trace = node.Path("fault-trace.txt");
  node.Run(args, FaultEnv("count", 0, "", trace));
  std::ifstream in(trace);
  std::vector<std::string> lines;
  const std::string prefix = node.dir() + "/";
  for (std::string line; std::getline(in, line);) {
    for (size_t at; (at = line.find(prefix)) != std::string::npos;) line.erase(at, prefix.size());
    // The directory itself, at the end of a line, has no slash after it and so escapes the loop
    // above. It becomes "." instead: "7 fsync /tmp/n" turns into "7 fsync .", while "7 fsync
    // /tmp/n/a" has already become "7 fsync a".
    if (line.size() >= node.dir().size() &&
        line.compare(line.size() - node.dir().size(), node.dir().size(), node.dir()) == 0) {
      line.replace(line.size() - node.dir().size(), node.dir().size(), ".");
    }
    lines.push_back(line);
  }
  return lines;
}

// Finds the k-th sync, counted from 1, or "" if there are fewer. The label fits point k only as
// long as the four names tested here are the calls that the shim counts as syncs.
std::string SyncCall(const std::vector<std::string>& trace, long k) {
  long syncs = 0;
  for (const std::string& line : trace) {
    std::istringstream words(line);
    std::string number, call;
    words >> number >> call;
    if (call == "fsync" || call == "fdatasync" || call == "syncfs" || call == "sync") {
      if (++syncs == k) return line;
    }
  }
  return "";
}

// Spreads the points evenly and includes both ends: 0 to 100 with five points gives 0, 25, 50, 75,
// 100. A range of no more than ci_points values is taken whole. Otherwise ci_points must be at
// least 2, because the step divides by ci_points - 1.
std::vector<long> SweepRange(long first, long last, int ci_points) {
  std::vector<long> points;
  const long span = last - first;
  if (FullSweep() || span < ci_points) {
    for (long k = first; k <= last; ++k) points.push_back(k);
    return points;
  }
  for (int i = 0; i < ci_points; ++i) {
    const long k = first + span * i / (ci_points - 1);
    if (points.empty() || points.back() != k) points.push_back(k);
  }
  return points;
}

// Calls point from several threads at once, so it must not touch shared state without a lock of
// its own. It must not throw either: an exception that leaves a std::thread ends the whole test
// program.
SweepResult SweepPoints(std::vector<long> points, const std::function<std::string(long)>& point,
                        int jobs, const std::function<std::string(long)>& describe) {
  SweepResult result;
  // QUASP_SWEEP_POINT=k: just that point, to look at one failure.
  if (const char* one = std::getenv("QUASP_SWEEP_POINT")) points.assign(1, std::atol(one));
  result.points = static_cast<int>(points.size());
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::pair<long, std::string>> broken;
  auto work = [&] {
    // The shared counter hands out each index once, so a thread that finishes early takes the next
    // point instead of waiting. Only the list of failures needs the lock; the long runs happen
    // outside it.
    for (size_t i = next++; i < points.size(); i = next++) {
      std::string why = point(points[i]);
      if (why.empty()) continue;
      std::lock_guard<std::mutex> hold(lock);
      broken.emplace_back(points[i], why);
    }
  };
  std::vector<std::thread> threads;
  // At least one thread is started, even for a jobs value of 0 or less, so that the points are not
  // silently passed over.
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  // Threads finish in no fixed order; sorting by point makes the report the same from run to run.
  std::sort(broken.begin(), broken.end());
  result.broken = static_cast<int>(broken.size());
  for (const auto& b : broken) result.broken_points.push_back(b.first);
  // Limits the texts alone. The count and the list of broken points stay complete, so a short
  // report still tells how many points failed.
  const size_t shown = FullSweep() ? broken.size() : 10;
  for (size_t i = 0; i < broken.size() && i < shown; ++i) {
    // Called after the threads have been joined, so describe, unlike point, needs no protection.
    // It may also be an empty function.
    const std::string where = describe ? describe(broken[i].first) : "";
    result.failures.push_back("k=" + std::to_string(broken[i].first) +
                              (where.empty() ? "" : " (" + where + ")") + ": " + broken[i].second);
  }
  return result;
}

// Joins neighbours into ranges: 1, 2, 3, 7, 9, 10 becomes "1-3, 7, 9-10". The input has to be in
// ascending order for that.
std::string PointList(const std::vector<long>& points) {
  std::string out;
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1] == points[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::to_string(points[i]) +
           (j > i ? "-" + std::to_string(points[j]) : "");
    i = j + 1;
  }
  return out;
}

// The count comes first, since it sets the end of the list and tells RunPoint up to which k a kill
// must really have happened.
SweepResult Sweep(const SweepScenario& s, Fault fault, int stride, int jobs) {
  const long calls = CountCalls(s);
  std::vector<long> points;
  // The last call too: what comes after it must hold up as well.
  for (long k = 1; k <= calls + 1; k += stride) points.push_back(k);
  SweepResult result = SweepPoints(
      points, [&](long k) { return RunPoint(s, fault, k, calls); }, jobs);
  result.calls = calls;
  return result;
}

// ---- Power cuts ------------------------------------------------------------

namespace {

// Keeps empty fields, so positions stay fixed, and returns at least one field even for an empty
// line. That is why callers can look at the first field without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The flag is set by the first pass of ReplayPowerCut and read by the second. Sync entries keep it
// false; the second pass knows them by their leading S.
struct Change {
  std::vector<std::string> f;  // the journal line's fields
  bool durable = false;
};

using Inode = std::pair<std::string, std::string>;  // device, inode

// Asks for a slash right after the root, so /tmp/n10/a does not count as being under /tmp/n1. The
// root itself does not count either.
bool Under(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// All or nothing: a file that is missing or too short gives an empty string, which the caller
// notices because the size differs from the length it asked for.
std::string ReadBytes(const std::string& path, uint64_t at, uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  return in.gcount() == static_cast<std::streamsize>(length) ? bytes : std::string();
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Undoes one change that was not durable; "" or what failed.
std::string Undo(const std::vector<std::string>& f, const std::string& journal,
                 const std::string& root) {
  const std::string& kind = f[0];
  // Takes back a write. The file is opened through its handle in the journal directory rather than
  // by its path, so a later rename or removal does not matter. The entry holds the old size, the
  // offset, and where the overwritten bytes are kept.
  if (kind == "W" && f.size() == 9) {
    const uint64_t old_size = std::stoull(f[4]), at = std::stoull(f[5]), length = std::stoull(f[8]);
    const int fd = open((journal + "/" + f[3]).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "no handle " + f[3];
    std::string old = ReadBytes(journal + "/" + f[6], std::stoull(f[7]), length);
    bool ok = old.size() == length;
    if (ok && length > 0) {
      ok = pwrite(fd, old.data(), old.size(), static_cast<off_t>(at)) ==
           static_cast<ssize_t>(old.size());
    }
    // Comes after the bytes are put back, as that write may itself change the length. For an
    // append to a 100-byte file this cuts it to 100 again; for a shortened file the lost end is
    // restored first.
    ok = ok && ftruncate(fd, static_cast<off_t>(old_size)) == 0;
    close(fd);
    return ok ? "" : "the old bytes of " + f[3] + " could not be put back";
  }
  const std::string& path = f.size() > 3 ? f[3] : "";
  if ((kind == "C" || kind == "U" || kind == "D") && f.size() == 5) {
    // The steps below remove names and even whole trees, so a path that does not belong to the
    // node stops the replay.
    if (!Under(path, root)) return "a change outside the node: " + path;
    if (kind == "C") {
      if (!Exists(path)) return "the new name " + path + " is not there to undo";
      std::error_code ec;
      // Plain remove would fail on a directory with contents. Entries inside may have been synced
      // themselves, but they are lost along with the directory when its own name did not last.
      if (f[4] == "1") fs::remove_all(path, ec);
      else fs::remove(path, ec);
      return ec ? "cannot remove " + path + ": " + ec.message() : "";
    }
    // Newer changes have already been undone by now, so the name should be free. If it is not,
    // journal and disk disagree, and carrying on would give a state that no cut could leave.
    if (Exists(path)) return path + " is taken again, cannot undo its removal";
    if (kind == "U") {
      const std::string stash = journal + "/" + f[4];
      if (link(stash.c_str(), path.c_str()) == 0) return "";
      // A file of another file system than the journal's was kept as a
      // copy: it comes back as one, with its times.
      struct stat st;
      std::error_code ec;
      // errno is tested first because the calls after it may overwrite the value that link left.
      if (errno != EXDEV || stat(stash.c_str(), &st) != 0 || !fs::copy_file(stash, path, ec)) {
        return "cannot relink " + path;
      }
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? "" : "cannot relink " + path;
    }
    // The mode was recorded in octal, hence base 8: "755" stands for rwxr-xr-x.
    return mkdir(path.c_str(), static_cast<mode_t>(std::stoul(f[4], nullptr, 8))) == 0
               ? ""
               : "cannot make " + path + " again";
  }
  if ((kind == "R" || kind == "X") && f.size() >= 7) {
    const std::string& from = f[5];
    const std::string& to = f[6];
    if (!Under(from, root) || !Under(to, root)) return "a rename outside the node: " + to;
    // An exchange is its own reverse, so the same call with the two names puts both back.
    if (kind == "X") {
      return renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_EXCHANGE) == 0
                 ? ""
                 : "cannot exchange " + to + " back";
    }
    if (f.size() != 8) return "a damaged rename entry";
    // The renamed file has to leave its new name before whatever stood there can return. The last
    // field tells what that was: "-" for nothing, "=" for a directory, which must have been empty
    // to be replaced, or else the name of a file kept in the journal.
    if (Exists(from)) return from + " is taken again, cannot undo its rename to " + to;
    if (rename(to.c_str(), from.c_str()) != 0) return "cannot rename " + to + " back";
    if (f[7] == "=") return mkdir(to.c_str(), 0777) == 0 ? "" : "cannot make " + to + " again";
    if (f[7] != "-" && link((journal + "/" + f[7]).c_str(), to.c_str()) != 0) {
      return "cannot put back what " + to + " was";
    }
    return "";
  }
  return "a damaged journal entry " + kind;
}

}  // namespace

// Works in two passes, both from the newest entry to the oldest. The first finds which changes a
// later sync made durable; the second undoes the others, each meeting the state its change had
// left. With a write, a sync of that file and another write, only the last write is undone.
std::string ReplayPowerCut(const std::string& journal, const std::string& root) {
  std::ifstream in(journal + "/journal", std::ios::binary);
  std::vector<Change> changes;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Change c;
    c.f = SplitTabs(line);
    // Once an entry could not be recorded, the state before the cut cannot be rebuilt, so the
    // replay gives up before changing anything.
    if (c.f[0] == "E") return "the journal could not record: " + (c.f.size() > 1 ? c.f[1] : "");
    changes.push_back(std::move(c));
  }
  // Which changes a later sync covers, walking from the newest.
  std::set<Inode> files, dirs;
  std::set<std::string> devices;
  bool all = false;
  // Tells whether a directory's entries are covered by a sync of the directory, of its device or
  // of everything, among those met so far, which are the ones later than the change.
  auto synced_dir = [&](const std::string& dev, const std::string& ino) {
    return all || devices.count(dev) > 0 || dirs.count({dev, ino}) > 0;
  };
  for (size_t i = changes.size(); i-- > 0;) {
    Change& c = changes[i];
    const std::vector<std::string>& f = c.f;
    const std::string& kind = f[0];
    // Syncing a file covers its contents but not its name, and syncing a directory covers names
    // but not contents. Keeping two sets is what exposes a new file whose directory was never
    // synced.
    if (kind == "SF" && f.size() == 3) files.insert({f[1], f[2]});
    else if (kind == "SD" && f.size() == 3) dirs.insert({f[1], f[2]});
    else if (kind == "SX" && f.size() == 2) devices.insert(f[1]);
    else if (kind == "SA") all = true;
    else if (kind == "W" && f.size() > 2) {
      c.durable = all || devices.count(f[1]) > 0 || files.count({f[1], f[2]}) > 0;
    } else if ((kind == "C" || kind == "U" || kind == "D") && f.size() > 2) {
      c.durable = synced_dir(f[1], f[2]);
    } else if ((kind == "R" || kind == "X") && f.size() > 4) {
      // A rename touches two directories, and it counts as durable only when both were synced
      // later.
      c.durable = synced_dir(f[1], f[2]) && synced_dir(f[3], f[4]);
    } else {
      return "a damaged journal line: " + kind;
    }
  }
  for (size_t i = changes.size(); i-- > 0;) {
    const Change& c = changes[i];
    if (c.durable || c.f[0][0] == 'S') continue;
    if (std::string why = Undo(c.f, journal, root); !why.empty()) return why;
  }
  return "";
}

// Used for the runs after the cut. They get a different boot identifier from the run that was cut,
// so that the program sees a restarted machine, and no shim, so that they run undisturbed.
std::map<std::string, std::string> AfterCutEnv() {
  return {
      {"QUASP_LOCK_WAIT", "5"}, {"QUASP_SEMAPHORE_WAIT", "1"}, {"QUASP_BOOT_ID", kBootAfterCut}};
}

// The root given to the shim is the one that the replay is later held to, so both must come from
// the same node.
std::map<std::string, std::string> PowerCutEnv(const ScratchNode& node, long k,
                                               const std::string& journal) {
  std::map<std::string, std::string> env = FaultEnv("powercut", k);
  env["QUASP_FAULT_JOURNAL"] = journal;
  env["QUASP_FAULT_ROOT"] = node.dir();
  env["QUASP_BOOT_ID"] = kBootBeforeCut;
  return env;
}

std::string RunWithPowerCut(ScratchNode& node, const std::vector<std::string>& args, long k,
                            RunResult* run, const std::string& now) {
  // Beside the node, on its file system: the journal's links reach its files.
  const std::string journal = node.dir() + ".journal";
  std::error_code ec;
  // Clears what an earlier cut of the same node may have left, since old entries would otherwise
  // be replayed against the new state.
  fs::remove_all(journal, ec);
  fs::create_directory(journal);
  RunResult cut = RunAt(node, args, PowerCutEnv(node, k, journal), now);
  std::string why = ReplayPowerCut(journal, node.dir());
  if (!KeepScratch()) fs::remove_all(journal, ec);
  // Optional output: callers that do not care how the run ended pass null. It is filled even when
  // the replay has failed.
  if (run != nullptr) *run = cut;
  return why;
}

// One power cut from start to end: setup, the run that is cut, the rerun, and the follow-up
// command if the scenario has one. When the replay fails, the later runs are left out, because
// their findings would say nothing about quasp.
std::string PowerCutPoint(const PowerCutScenario& s, long k) {
  ScratchNode node;
  s.setup(node);
  std::string why = RunWithPowerCut(node, s.args, k);
  if (!why.empty()) {
    why = "the cut could not be modelled: " + why;
  } else {
    // The follow-up runs whatever the rerun left: what it finds is news too.
    const RunResult rerun = RunAt(node, s.args, AfterCutEnv(), s.rerun_now);
    const std::string rerun_why = s.after_rerun(node, rerun);
    if (!rerun_why.empty()) why = "after the rerun: " + rerun_why;
    if (!s.follow_up.empty()) {
      const RunResult next = RunAt(node, s.follow_up, AfterCutEnv(), s.follow_up_now);
      const std::string next_why = s.after_follow_up(node, next);
      if (!next_why.empty()) {
        // Adds to the rerun's reason instead of replacing it, with " | " between the two, so one
        // report shows both stages.
        why += (why.empty() ? "" : " | ") + ("after the follow-up " + s.follow_up.front() + ": ") +
               next_why;
      }
    }
  }
  if (!why.empty() && KeepScratch()) why += " [" + node.dir() + "]";
  return why;
}

// Here the points are syncs rather than calls, and result.calls holds their number too. With 3
// syncs they run from 0 to 4: 0 is before the first sync, 1 to 3 follow one each, and 4 lies
// beyond the last. The trace of an undisturbed run supplies the labels.
SweepResult PowerCutSweep(const PowerCutScenario& s, int ci_points, int jobs) {
  const long syncs = CountRun(s.setup, s.args).syncs;
  const std::vector<std::string> trace = TraceRun(s.setup, s.args);
  SweepResult result = SweepPoints(
      SweepRange(0, syncs + 1, ci_points), [&](long k) { return PowerCutPoint(s, k); }, jobs,
      [&](long k) -> std::string {
        if (k == 0) return "before the first sync";
        if (k > syncs) return "after the run";
        return "after " + SyncCall(trace, k);
      });
  result.calls = syncs;
  return result;
}

// ---- A BBS appending to a base ----------------------------------------------

namespace {

// Bases come in hundreds per directory, and the number has three digits: base 7 with H gives
// msgbase/AREA1/MSGH007.BBS, base 100 is still in AREA1, and base 101 is in AREA2. Meant for 1 to
// 999, as only the last three digits are kept.
std::string BaseFile(int base, char kind) {
  std::string digits = "00" + std::to_string(base);
  digits = digits.substr(digits.size() - 3);
  return "msgbase/AREA" + std::to_string((base - 1) / 100 + 1) + "/MSG" + kind + digits + ".BBS";
}

constexpr const char* kSemaphore = "msgbase/EZYMSG.NOW";
constexpr const char* kBbsDir = "bbs-sim";

}  // namespace

// The stored length includes the closing NUL, hence the + 1. Header and text are returned as one
// string, which BbsAppend splits after 186 bytes.
std::string BbsRecord(const BbsMessage& m) {
  RawMessage raw;
  raw.subject = m.subject;
  raw.text = m.text;
  raw.length = static_cast<int32_t>(m.text.size() + 1);
  return RawHeaderRecord(raw) + m.text + '\0';
}

bool BbsSemaphoreTaken(const ScratchNode& node) { return node.Exists(kSemaphore); }

// Behaves like a BBS that respects the semaphore: while the file exists, nothing is written and
// the answer is false. The text goes in before the header, so that no header points at text which
// is not there yet.
bool BbsAppend(ScratchNode& node, const BbsMessage& m) {
  if (BbsSemaphoreTaken(node)) return false;
  std::string record = BbsRecord(m);
  const std::string header = node.Read(BaseFile(m.base, 'H'));
  const std::string text = node.Read(BaseFile(m.base, 'T'));
  std::string start;
  platform::PutFixed32(&start, static_cast<uint32_t>(text.size()));
  // Bytes 4 to 7 of the header hold where the text starts, and that is the present end of the text
  // file.
  record.replace(4, 4, start);
  node.Write(BaseFile(m.base, 'T'), text + record.substr(186));
  // The division drops an incomplete record at the end: a header file of 400 bytes is cut to 372,
  // two whole records, before the new one is added.
  node.Write(BaseFile(m.base, 'H'),
             header.substr(0, header.size() / 186 * 186) + record.substr(0, 186));
  return true;
}

std::map<std::string, std::string> BbsDuringRunEnv(ScratchNode& node, const BbsMessage& m, long k) {
  // The message waits outside MSGBASE, where quasp never looks.
  node.Write(std::string(kBbsDir) + "/record", BbsRecord(m));
  // A marker from an earlier run would otherwise be taken for the result of this one.
  std::remove(node.Path(std::string(kBbsDir) + "/done").c_str());
  // The base's directory as the BBS has it; its files may come later.
  node.MakeDir(fs::path(BaseFile(m.base, 'H')).parent_path().string());
  // Count mode, because the run itself is not to be disturbed; the variables below tell the shim
  // when and where to add the message.
  std::map<std::string, std::string> env = FaultEnv("count", 0);
  env["QUASP_BBS_AT"] = std::to_string(k);
  env["QUASP_BBS_SEMAPHORE"] = node.Path(kSemaphore);
  env["QUASP_BBS_HEADER"] = node.Path(BaseFile(m.base, 'H'));
  env["QUASP_BBS_TEXT"] = node.Path(BaseFile(m.base, 'T'));
  env["QUASP_BBS_RECORD"] = node.Path(std::string(kBbsDir) + "/record");
  env["QUASP_BBS_DONE"] = node.Path(std::string(kBbsDir) + "/done");
  return env;
}

// Gives 0 when no append was recorded. The helper directory is removed afterwards, so that later
// checks of the node do not meet it; the answer can therefore be fetched only once per run.
long BbsAppendedAt(ScratchNode& node) {
  const std::string at = node.Read(std::string(kBbsDir) + "/done");
  std::error_code ec;
  fs::remove_all(node.Path(kBbsDir), ec);
  return at.empty() ? 0 : std::atol(at.c_str());
}

RunResult RunWhileBbsAppends(ScratchNode& node, const std::vector<std::string>& args,
                             const BbsMessage& m, long k, long* appended_at) {
  RunResult run = node.Run(args, BbsDuringRunEnv(node, m, k));
  *appended_at = BbsAppendedAt(node);
  return run;
}

// Runs the probe program inside the node's directory with env added to the inherited environment.
// A death by signal is returned as 128 plus the signal number, so a kill gives 137.
int RunProbe(const ScratchNode& node, const std::vector<std::string>& steps,
             const std::map<std::string, std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(node.dir().c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> args = {QUASP_POWER_CUT_PROBE};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so that vector must be complete before this loop
    // and must live until execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit, unlike exit, skips the exit handlers and buffered
    // output that the child inherited from the test program.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- What the sweeps check ----------------------------------------------------

std::string Printable(const std::string& text, size_t width) {
  std::string out;
  for (unsigned char c : text) {
    // Tested before each character, so an escape of four characters may run past the width by up
    // to three before the dots are added.
    if (out.size() >= width) return out + "...";
    if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty entries are dropped, so callers can pass the results of several checks without testing
// them first.
std::string Reasons(const std::vector<std::string>& reasons) {
  std::string out;
  for (const std::string& r : reasons) {
    if (!r.empty()) out += (out.empty() ? "" : "; ") + r;
  }
  return out;
}

// Checks that the base is seamless: whole header records, texts that follow one another without
// gap or overlap, a NUL after each one, and nothing behind the last. The messages read are handed
// over even when a later check fails, but not when the header file has a broken size.
std::string ReadWholeBase(const ScratchNode& node, int n, std::vector<RawRead>* messages) {
  const RawBase files = ReadBaseFiles(node, n);
  const std::string label = "base " + std::to_string(n) + ": ";
  if (files.header.size() % 186 != 0) {
    return label + "a header file of " + std::to_string(files.header.size()) + " bytes";
  }
  *messages = ReadRawBase(files);
  uint64_t end = 0;
  for (size_t k = 0; k < messages->size(); ++k) {
    const RawRead& m = (*messages)[k];
    const std::string which =
        "message " + std::to_string(k + 1) + " of " + std::to_string(messages->size());
    if (!m.whole) return label + which + " points outside the text file";
    if (static_cast<uint64_t>(m.start) != end) {
      return label + which + "'s text is at " + std::to_string(m.start) +
             ", not where the one before ended (" + std::to_string(end) + ")";
    }
    end = static_cast<uint64_t>(m.start) + static_cast<uint64_t>(m.length);
    // The NUL may be counted in the length or stand just behind it. In the second case it still
    // takes up a byte: a text at 0 with length 11 then ends at 12, where the next one must start.
    if (m.raw_text.back() != '\0') {
      if (!m.nul_after) return label + which + "'s text has no NUL";
      end += 1;
    }
  }
  if (end != files.text.size()) {
    return label + std::to_string(files.text.size() - end) +
           " bytes of text after the last message's";
  }
  return "";
}

// A BASE line belongs to the AREA line last seen, and an area without one keeps base 0. Keywords
// are matched in any case, and tags are returned in upper case.
std::vector<std::pair<std::string, int>> AreaBases(const ScratchNode& node) {
  auto upper_trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    s.erase(0, s.find_first_not_of(' '));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::pair<std::string, int>> areas;
  std::istringstream in(node.Read("system/AREA.CFG"));
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    const std::string word = upper_trim(line.substr(0, space));
    const std::string value = space == std::string::npos ? "" : upper_trim(line.substr(space));
    if (word == "AREA") areas.emplace_back(value, 0);
    if (word == "BASE" && !areas.empty()) areas.back().second = std::atoi(value.c_str());
  }
  return areas;
}

// Counts messages by tag, subject and text, so a lost or doubled message shows as a changed
// number. Only the first problem goes into why, which must be empty at the call; counting goes on
// regardless, so that the caller can compare the rest.
std::map<std::string, int> StoredMessages(const ScratchNode& node, std::string* why) {
  std::map<std::string, int> counts;
  std::set<std::string> tags;
  for (const auto& [tag, base] : AreaBases(node)) {
    if (!tags.insert(tag).second && why->empty()) *why = "AREA.CFG lists " + tag + " twice";
    std::vector<RawRead> messages;
    std::string broken = ReadWholeBase(node, base, &messages);
    if (!broken.empty() && why->empty()) *why = tag + ", " + broken;
    for (const RawRead& m : messages) counts[tag + "|" + m.subject + "|" + m.text] += 1;
  }
  std::error_code ec;
  // With the error code, a missing netmail directory counts as empty instead of throwing.
  for (const auto& e : fs::directory_iterator(node.Path("netmail"), ec)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() < 4 || name.substr(name.size() - 4) != ".MSG") continue;
    const std::string msg = node.Read("netmail/" + e.path().filename().string());
    // A stored netmail message starts with a header of 190 bytes, so a shorter file cannot be
    // complete. Exactly 190 is accepted and has an empty text.
    if (msg.size() < 190) {
      if (why->empty()) *why = "netmail/" + e.path().filename().string() + " is torn";
      continue;
    }
    const std::string text = msg.substr(190);
    // The subject field starts at offset 72 and is 72 bytes long; it may fill the field without a
    // NUL, which is why the length is bounded.
    counts["netmail/|" + std::string(msg.c_str() + 72, strnlen(msg.c_str() + 72, 72)) + "|" +
           text.substr(0, text.find('\0'))] += 1;
  }
  return counts;
}

// Looks both ways, for messages that are missing or repeated and for those nobody expected. The
// first three differences are written out and the others only counted: five give three texts and
// "and 2 more".
std::string CompareCounts(const std::map<std::string, int>& want,
                          const std::map<std::string, int>& got) {
  std::string out;
  int differ = 0;
  auto note = [&](const std::string& key, int w, int g) {
    if (++differ <= 3) {
      out += (out.empty() ? "" : "; ") + Printable(key) + " stored " + std::to_string(g) +
             " times, not " + std::to_string(w);
    }
  };
  for (const auto& [key, w] : want) {
    const auto it = got.find(key);
    const int g = it == got.end() ? 0 : it->second;
    if (g != w) note(key, w, g);
  }
  // Keys that both sides have were compared above, so only the unexpected ones are left to report.
  for (const auto& [key, g] : got) {
    if (want.count(key) == 0) note(key, 0, g);
  }
  if (differ > 3) out += "; and " + std::to_string(differ - 3) + " more";
  return out;
}

// Describes links by the contents of the linked messages rather than by number, so two bases can
// be compared even if their messages are numbered differently. Numbers count from 1; 0 means no
// link and gives "-", and a number outside the base gives "#" and the number.
std::map<std::string, std::string> ReplyLinks(const ScratchNode& node, int n) {
  const std::vector<RawRead> messages = ReadBase(node, n);
  auto key = [&](int16_t k) -> std::string {
    if (k == 0) return "-";
    if (k < 0 || static_cast<size_t>(k) > messages.size()) return "#" + std::to_string(k);
    return messages[static_cast<size_t>(k - 1)].subject + "|" +
           messages[static_cast<size_t>(k - 1)].text;
  };
  std::map<std::string, std::string> links;
  for (const RawRead& m : messages) {
    links[m.subject + "|" + m.text] = key(m.prev) + " <- -> " + key(m.next);
  }
  return links;
}

// Stops at the first message whose links differ. Messages found only in got are not reported.
std::string CompareLinks(const std::map<std::string, std::string>& want,
                         const std::map<std::string, std::string>& got) {
  for (const auto& [message, links] : want) {
    const auto it = got.find(message);
    const std::string now = it == got.end() ? "(not there)" : it->second;
    if (now != links) {
      return Printable(message, 40) + " linked " + Printable(now, 90) + ", not " +
             Printable(links, 90);
    }
  }
  return "";
}

// Line endings and trailing blanks are removed. As a set, the result ignores the order of the tags
// and any repeats.
std::set<std::string> LinkLog(const ScratchNode& node) {
  std::set<std::string> tags;
  std::istringstream in(node.Read("LINK.LOG"));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) tags.insert(line);
  }
  return tags;
}

// Checks one direction only: additional tags in the log are accepted.
std::string MissingLinks(const std::set<std::string>& want, const std::set<std::string>& got) {
  for (const std::string& tag : want) {
    if (got.count(tag) == 0) return "LINK.LOG lacks " + tag + ": it would never be linked";
  }
  return "";
}

// File names are turned to upper case before comparing, so names and endings must be passed in
// upper case. The whole tree is searched, and the first match is reported relative to the node.
std::string LeftBehind(const ScratchNode& node, const std::vector<std::string>& names,
                       const std::vector<std::string>& endings) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& e : fs::recursive_directory_iterator(node.dir())) {
    const std::string name = upper(e.path().filename().string());
    bool left = std::find(names.begin(), names.end(), name) != names.end();
    for (const std::string& end : endings) {
      left = left || (name.size() >= end.size() &&
                      name.compare(name.size() - end.size(), end.size(), end) == 0);
    }
    if (left) return "left behind: " + e.path().string().substr(node.dir().size() + 1);
  }
  return "";
}

}  // namespace quasp::test_support

namespace quasp::test_support {

// Ties the fault to one file by passing its name along with the number n. Unlike FaultEnv it sets
// no waiting times, so callers add those themselves if they need them.
std::map<std::string, std::string> StopAtFileCall(const std::string& file, long n, bool torn) {
  return {{"LD_PRELOAD", QUASP_FAULT_SHIM},
          {"QUASP_FAULT_MODE", torn ? "torn" : "kill"},
          {"QUASP_FAULT_AT", std::to_string(n)},
          {"QUASP_FAULT_FILE", file}};
}

// Allows two calls on EZYMSG.NOW for each one already written and stops at the next: 0 written
// gives call 1, and 3 written give call 7.
std::map<std::string, std::string> KillTossBeforeStoring(int written) {
  return StopAtFileCall("EZYMSG.NOW", 2L * written + 1);
}

}  // namespace quasp::test_support
