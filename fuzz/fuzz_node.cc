#include "fuzz/fuzz_node.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "fuzz/fuzz_layout.h"

// The coverage counters of the whole program (one module, linked
// statically); the linker names the section's bounds.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
}

namespace quasp::fuzz {
namespace {

namespace fs = std::filesystem;

// The clock of the replay test's runs, so that a finding replays alike.
constexpr const char* kNow = "2026-12-21 14:05:09";
constexpr size_t kStopTextSize = 160;
// Distinct stop lines kept in the tally; the rest are counted together.
constexpr size_t kStopsKept = 40;

// What a child tells the fuzzer, in memory both share; the counters follow.
struct Shared {
  int finished = 0;               // the program's run returned
  uint32_t reached = 0;           // bit i: the target's marker i was logged
  char stop[kStopTextSize] = {};  // where a run that reached nothing stopped
};

struct Tally {
  uint64_t inputs = 0;
  std::vector<uint64_t> reached;
  std::map<std::string, uint64_t> stops;
};

struct Fuzzing {
  const Target* target = nullptr;
  std::string node;
  pid_t fuzzer = 0;
  Shared* shared = nullptr;
  uint8_t* shared_counters = nullptr;
  size_t counters = 0;
  std::string tally_file;
  Tally tally;
};

Fuzzing& TheFuzzing() {
  static Fuzzing f;
  return f;
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "quasp-fuzz: %s\n", why.c_str());
  std::exit(1);
}

std::string MakeNodeDirectory() {
  std::string base;
  if (const char* dir = std::getenv("QUASP_FUZZ_DIR"); dir && *dir) {
    base = dir;
  } else if (access("/dev/shm", W_OK) == 0) {
    base = "/dev/shm";
  } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    base = tmp;
  } else {
    base = "/tmp";
  }
  std::string node = base + "/qf.XXXXXX";
  if (!NodeDirectoryFits(node)) {
    Refuse("the node directory " + node +
           " is too long for the 40-character paths of "
           "QUASP.CFG; set QUASP_FUZZ_DIR to a shorter directory");
  }
  if (mkdtemp(node.data()) == nullptr) Refuse("cannot make " + node + ": " + std::strerror(errno));
  return node;
}

void WriteTally() {
  const Fuzzing& f = TheFuzzing();
  if (f.tally_file.empty() || getpid() != f.fuzzer) return;
  std::ofstream out(f.tally_file, std::ios::trunc);
  out << "target: " << f.target->name << "\ninputs: " << f.tally.inputs << "\n";
  for (size_t i = 0; i < f.target->markers.size(); ++i) {
    out << "reached \"" << f.target->markers[i] << "\": " << f.tally.reached[i] << "\n";
  }
  std::vector<std::pair<uint64_t, std::string>> stops;
  for (const auto& [text, n] : f.tally.stops) stops.emplace_back(n, text);
  std::sort(stops.rbegin(), stops.rend());
  for (const auto& [n, text] : stops) {
    out << "stopped before \"" << f.target->markers[0] << "\" at \"" << text << "\": " << n << "\n";
  }
}

void RemoveNode() {
  const Fuzzing& f = TheFuzzing();
  if (getpid() != f.fuzzer) return;
  WriteTally();
  if (std::getenv("QUASP_FUZZ_KEEP") != nullptr) {
    std::fprintf(stderr, "quasp-fuzz: the node of the last input is kept in %s\n", f.node.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(f.node, ec);
}

// An empty node laid out for the input.
void LayOutNode(const std::vector<NodeFile>& files) {
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  for (const char* dir : kNodeDirectories) fs::create_directory(dir);
  for (const NodeFile& file : files) {
    const fs::path path(file.path);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    if (!out) Refuse("cannot write " + file.path + " in the node");
  }
}

// The line a run stopped at: its first runtime error, else the last line
// of its log.
std::string StopLine(const std::string& log) {
  std::string last;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 2;
    if (line.size() > 12 && line.compare(0, 2, "> ") == 0) line.erase(0, 12);
    if (line.empty()) continue;
    if (line.find("Runtime error") != std::string::npos) return line;
    last = line;
  }
  return last.empty() ? "(nothing logged)" : last;
}

void NoteOutcome(const Target& target, Shared& shared) {
  std::ifstream in("QUASP.LOG", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < target.markers.size() && i < 32; ++i) {
    if (log.find(target.markers[i]) != std::string::npos) shared.reached |= 1u << i;
  }
  if ((shared.reached & 1) == 0) {
    const std::string stop = StopLine(log).substr(0, kStopTextSize - 1);
    std::memcpy(shared.stop, stop.c_str(), stop.size() + 1);
  }
}

[[noreturn]] void RunChild(std::string_view input) {
  Fuzzing& f = TheFuzzing();
  // A fuzzer that ends (its time is up, or a timeout) takes the run with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != f.fuzzer) _exit(126);
  if (chdir(f.node.c_str()) != 0) _exit(126);
  LayOutNode(f.target->files(input, f.node));
  // The program's output (and its copies of abort lines on standard error)
  // goes nowhere; the sanitizers report on the fuzzer's standard error.
  const int reports = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (reports >= 0)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(reports)));
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  std::vector<std::string> words = {"quasp"};
  words.insert(words.end(), f.target->commands.begin(), f.target->commands.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int status = app::RunProgram(static_cast<int>(words.size()), argv.data());
  NoteOutcome(*f.target, *f.shared);
  if (f.counters > 0) std::memcpy(f.shared_counters, __start___sancov_cntrs, f.counters);
  f.shared->finished = 1;
  // Not exit(): the fuzzer's own exit handler, inherited, would take a
  // normal end for the target quitting under it.
  _exit(status);
}

void Count(const Shared& shared) {
  Fuzzing& f = TheFuzzing();
  ++f.tally.inputs;
  for (size_t i = 0; i < f.tally.reached.size(); ++i) {
    if (shared.reached & (1u << i)) ++f.tally.reached[i];
  }
  if ((shared.reached & 1) == 0) {
    std::string stop = shared.stop;
    if (f.tally.stops.size() >= kStopsKept && !f.tally.stops.count(stop)) stop = "(others)";
    ++f.tally.stops[stop];
  }
  if (f.tally.inputs % 500 == 0) WriteTally();
}

}  // namespace

void Prepare(const char* target) {
  Fuzzing& f = TheFuzzing();
  f.target = FindTarget(target);
  if (f.target == nullptr) Refuse(std::string("no fuzz target ") + target);
  f.fuzzer = getpid();
  f.node = MakeNodeDirectory();
  f.tally.reached.assign(f.target->markers.size(), 0);
  if (const char* tally = std::getenv("QUASP_FUZZ_TALLY"); tally && *tally) f.tally_file = tally;
  setenv("QUASP_NOW", kNow, 1);
  const uint8_t* first = __start___sancov_cntrs;
  const uint8_t* last = __stop___sancov_cntrs;
  if (first != nullptr && last > first) {
    f.counters = static_cast<size_t>(last - first);
  }
  void* shared = mmap(nullptr, sizeof(Shared) + f.counters, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED)
    Refuse(std::string("cannot map shared memory: ") + std::strerror(errno));
  f.shared = static_cast<Shared*>(shared);
  f.shared_counters = static_cast<uint8_t*>(shared) + sizeof(Shared);
  std::atexit(RemoveNode);
}

void RunInput(const uint8_t* data, size_t size) {
  Fuzzing& f = TheFuzzing();
  *f.shared = Shared{};
  const pid_t child = fork();
  if (child < 0) Refuse(std::string("cannot fork: ") + std::strerror(errno));
  if (child == 0) RunChild(std::string_view(reinterpret_cast<const char*>(data), size));
  int how = 0;
  while (waitpid(child, &how, 0) < 0) {
    if (errno != EINTR) Refuse(std::string("cannot wait for the run: ") + std::strerror(errno));
  }
  // Only a run the program itself ended counts: a sanitizer that stops the
  // child exits with a status of its own (ASan's is 1, like the program's).
  if (!f.shared->finished || !WIFEXITED(how) || WEXITSTATUS(how) > 2) {
    // The child's sanitizer or the fuzzer's handler in it has said what
    // happened; the fuzzer keeps the input when this process aborts too.
    if (WIFSIGNALED(how)) {
      std::fprintf(stderr, "quasp-fuzz: the run ended by signal %d\n", WTERMSIG(how));
    } else {
      std::fprintf(stderr,
                   "quasp-fuzz: the run ended with exit status %d before the program "
                   "returned\n",
                   WEXITSTATUS(how));
    }
    // The fuzzer's handler ends the process without its exit handlers.
    RemoveNode();
    std::abort();
  }
  if (f.counters > 0) {
    std::memcpy(__start___sancov_cntrs, f.shared_counters, f.counters);
  }
  Count(*f.shared);
}

}  // namespace quasp::fuzz
