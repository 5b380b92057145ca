// A scratch node directory for end-to-end tests: write configuration files,
// run the real quasp binary in it (MONO output, fixed clock), read back what
// it left.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quasp::test_support {

struct RunResult {
  int status = -1;     // exit status
  std::string output;  // standard output (UTF-8, as the terminal would get it)
  std::string errors;  // standard error
};

class ScratchNode {
 public:
  ScratchNode();   // a fresh empty directory under $TMPDIR
  ~ScratchNode();  // removed again (kept when QUASP_KEEP_SCRATCH is set)

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& relative) const;  // dir + "/" + relative

  void Write(const std::string& relative, const std::string& bytes);
  std::string Read(const std::string& relative) const;  // "" when missing
  bool Exists(const std::string& relative) const;
  void MakeDir(const std::string& relative);
  // Sets the file's modification time (seconds since the epoch).
  void Touch(const std::string& relative, long unix_time);

  // A working node: QUASP.CFG naming SYSTEM, TEMP, INBOUND, OUTBOUND,
  // NETMAIL, MSGBASE below this directory, a GOLDED.CFG with `address`,
  // and the extra QUASP.CFG lines given.
  void WriteStandardConfig(const std::string& extra_lines = "",
                           const std::string& address = "2:280/5555@fidonet");

  // Runs quasp with `args` in this directory. The clock is fixed at `now`
  // (QUASP_NOW) unless it is empty; `env` adds variables.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {},
                const std::string& now = "2026-12-21 14:05:09");
  // The same, started in the directory `cwd` instead of this one.
  RunResult RunFrom(const std::string& cwd, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& now = "2026-12-21 14:05:09");
  // Starts quasp with `args` in this directory without waiting for it
  // (standard input and output on /dev/null, the clock as for Run); its pid.
  int Start(const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {},
            const std::string& now = "2026-12-21 14:05:09") const;

  // QUASP.LOG split into lines (CR LF removed).
  std::vector<std::string> LogLines() const;
  // The log lines without their "> hh:mm:ss  " prefix (other lines as they are).
  std::vector<std::string> LogTexts() const;

 private:
  std::string dir_;
};

// Whether QUASP.LOG has a line with exactly `text` after its time prefix.
bool Logged(const ScratchNode& node, const std::string& text);

// Text with CR LF line ends from lines.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace quasp::test_support
