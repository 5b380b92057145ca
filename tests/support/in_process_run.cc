/*
 * Runs a command line through app::RunProgramWith inside the calling process. Standard output, the
 * working directory and QUASP_NOW belong to the whole process, so they are changed around the call
 * and dealt with again after it.
 */
#include "tests/support/in_process_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "app/startup.h"

namespace quasp::test_support {

int RunInProcess(const ScratchNode& node, msgbase::BaseStore& bases,
                 const std::vector<std::string>& args, const std::string& now) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  setenv("QUASP_NOW", now.c_str(), 1);
  std::vector<std::string> words = {"quasp", "-C", node.dir()};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers reach into the strings of words, so words must not grow after this.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The screen output goes nowhere, as with the binary's tests.
  fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  const int status = app::RunProgramWith(bases, static_cast<int>(words.size()), argv.data());
  // Flushed while descriptor 1 still leads to /dev/null; buffered text would otherwise appear on
  // the restored output.
  fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  std::filesystem::current_path(cwd);
  unsetenv("QUASP_NOW");
  return status;
}

}  // namespace quasp::test_support
