/*
 * Gives a test its own temporary directory, fills it with files and runs the quasp binary on it as
 * a child process. The constructor makes the directory and the destructor removes it unless
 * QUASP_KEEP_SCRATCH is set; the file helpers take paths relative to it. Run and RunFrom wait for
 * the child and return its status and both outputs, while Start returns at once with the process
 * id. Both ways meet in ExecQuasp after the fork. The log helpers then split what the run wrote to
 * QUASP.LOG.
 */
#include "tests/support/scratch_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quasp::test_support {

namespace fs = std::filesystem;

ScratchNode::ScratchNode() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quasp-node-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
}

ScratchNode::~ScratchNode() {
  if (std::getenv("QUASP_KEEP_SCRATCH") == nullptr) {
    // With the error code a failed removal is ignored; an exception leaving a destructor would end
    // the test process.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string ScratchNode::Path(const std::string& relative) const { return dir_ + "/" + relative; }

void ScratchNode::Write(const std::string& relative, const std::string& bytes) {
  fs::path p = Path(relative);
  // Parent directories are made as needed, so a test can write a nested path directly.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string ScratchNode::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  // A missing file and an empty one both give an empty string; Exists tells them apart.
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ScratchNode::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

void ScratchNode::MakeDir(const std::string& relative) { fs::create_directories(Path(relative)); }

void ScratchNode::Touch(const std::string& relative, long unix_time) {
  struct utimbuf t;
  t.actime = unix_time;
  t.modtime = unix_time;
  // The file must exist already, as utime does not create it.
  if (utime(Path(relative).c_str(), &t) != 0) throw std::runtime_error("utime failed");
}

void ScratchNode::WriteStandardConfig(const std::string& extra_lines, const std::string& address) {
  std::string cfg = CrLf({
      "SYSTEM " + dir_ + "/system",
      "TEMP " + dir_ + "/temp",
      "INBOUND " + dir_ + "/inbound",
      "OUTBOUND " + dir_ + "/outbound",
      "NETMAIL " + dir_ + "/netmail",
      "MSGBASE " + dir_ + "/msgbase",
      "GOLDEDCONFIG " + dir_ + "/golded.cfg",
      "AREAFILE " + dir_ + "/goldarea.cfg",
      "SCREEN MONO",
  });
  // Added as given after the standard lines, so extra_lines must bring its own line ends.
  cfg += extra_lines;
  Write("QUASP.CFG", cfg);
  Write("golded.cfg", CrLf({"USERNAME Test Sysop", "ADDRESS " + address}));
}

RunResult ScratchNode::Run(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& now) {
  return RunFrom(dir_, args, env, now);
}

namespace {

// In a forked child: becomes quasp with `args` in `cwd`, the clock at `now`
// (unless empty) and `env` added.
[[noreturn]] void ExecQuasp(const std::string& cwd, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::string& now) {
  // The child leaves with _exit, which runs none of the exit handlers and flushes none of the
  // output buffers inherited from the test. A failed chdir shows as status 126, a failed exec as
  // 127.
  if (chdir(cwd.c_str()) != 0) _exit(126);
  if (!now.empty()) setenv("QUASP_NOW", now.c_str(), 1);
  // Set after the clock, so a QUASP_NOW in env wins over now.
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv;
  std::string bin = QUASP_BINARY;
  argv.push_back(bin.data());
  // execv takes pointers to non-const characters, so the arguments are copied; the copy has to
  // live until the exec.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

}  // namespace

int ScratchNode::Start(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::string& now) const {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Standard input and output go to /dev/null; standard error stays that of the test.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    ExecQuasp(dir_, args, env, now);
  }
  // The child is not waited for here, so collecting its exit status is left to the caller.
  return pid;
}

RunResult ScratchNode::RunFrom(const std::string& cwd, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::string& now) {
  // Standard error goes to a file outside the node, so that reading the two
  // outputs can never block each other.
  const char* tmp = std::getenv("TMPDIR");
  std::string err_templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quasp-stderr-XXXXXX";
  std::vector<char> err_name(err_templ.begin(), err_templ.end());
  err_name.push_back('\0');
  int errfd = mkstemp(err_name.data());
  if (errfd < 0) throw std::runtime_error("mkstemp failed");
  int pipefd[2];
  // Close-on-exec, so a run started from another thread meanwhile does not
  // keep this pipe open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The duplicates on 1 and 2 do not carry the close-on-exec flag, so they stay open in quasp
    // while the pipe's own descriptors close.
    dup2(pipefd[1], 1);
    dup2(errfd, 2);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", 0);
    if (devnull >= 0) dup2(devnull, 0);
    ExecQuasp(cwd, args, env, now);
  }
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(pipefd[1]);
  RunResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child with more output than the pipe holds would block
  // in its write and never exit.
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, so signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Opened anew by name to read from the start, since errfd shares its file position with the
  // child, which has moved it by writing.
  std::ifstream err(err_name.data(), std::ios::binary);
  std::ostringstream text;
  text << err.rdbuf();
  result.errors = text.str();
  close(errfd);
  unlink(err_name.data());
  return result;
}

std::vector<std::string> ScratchNode::LogLines() const {
  std::vector<std::string> lines;
  std::string log = Read("QUASP.LOG");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    // A last line without CR LF is still taken; start then passes the end of the log and the loop
    // stops.
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> ScratchNode::LogTexts() const {
  std::vector<std::string> texts;
  for (const std::string& line : LogLines()) {
    // In "> 14:05:09" the colons stand at 4 and 7, and the text begins at 12. A line without this
    // shape, even one starting with "> ", is kept whole.
    if (line.size() >= 12 && line.compare(0, 2, "> ") == 0 && line[4] == ':' && line[7] == ':') {
      texts.push_back(line.substr(12));
    } else {
      texts.push_back(line);
    }
  }
  return texts;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

bool Logged(const ScratchNode& node, const std::string& text) {
  std::vector<std::string> log = node.LogTexts();
  // The text must equal a whole log line without its prefix; a part of a line does not match.
  return std::find(log.begin(), log.end(), text) != log.end();
}

}  // namespace quasp::test_support
