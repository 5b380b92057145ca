// The one error handler. It may itself fail (the log is on the disk that just
// filled up), so each of its steps is guarded: a failure inside the handler
// never re-enters it, the other steps still run, and the run then ends with
// the fatal message.
#include "frame/error_handler.h"
#include "platform/error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "frame/console.h"
#include "frame/files.h"
#include "frame/program.h"
#include "platform/dos_path.h"
#include "platform/terminal.h"

namespace quasp::frame {
namespace {

std::string DosErrorMeaning(int code) {
  switch (code) {
    case 7:
      return "DOS memory control block destroyed";
    case 8:
      return "Insufficient memory";
    case 9:
      return "Memory block address invalid";
    default:
      return std::string();
  }
}

// Runs one step of the handler; on failure notes what went wrong.
template <typename Step>
void Guarded(const char* what, Step step, std::string* failure) {
  try {
    step();
  } catch (const std::exception& e) {
    if (failure->empty()) *failure = std::string(what) + ": " + e.what();
  } catch (...) {
    if (failure->empty()) *failure = what;
  }
}

}  // namespace

std::string ErrorDetail(int number) {
  switch (number) {
    case 14:
      return "Out of string/DGROUP space";
    case 52:
      return "Unknown file referenced";
    case 53:
      return "File not found";
    case 55:
      return "File opened twice";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 63:
      return "Invalid record number";
    case 64:
      return "Bad file name";
    case 67:
      return "Insufficient file handles (increase FILES= in CONFIG.SYS)";
    case 70:
      return "Attempt to access locked file";
    case 72:
      return "Disk media error";
    case 75:
      return "Path/file access error";
    case 76:
      return "Path not found";
    default:
      return std::string();
  }
}

void ReportRuntimeError(int number, int location, const std::string& reason) {
  LogAbortLine("Runtime error #" + std::to_string(number) + ", source code line " +
               std::to_string(location));
  std::string detail = ErrorDetail(number);
  if (!reason.empty()) detail += detail.empty() ? reason : " (" + reason + ")";
  if (!detail.empty()) LogAbortLine("Detail: " + detail);
}

std::string ReportedFile(const std::string& file) {
  if (platform::IsHostForm(file)) return ShownPath(file);
  std::string host;
  try {
    host = platform::HostPath(file);
  } catch (const platform::RuntimeError&) {
    return file;  // an unmapped drive: the Detail line says what to set
  }
  if (host.empty() || host[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return file;
    host = std::string(cwd) + "/" + (host == "." ? "" : host);
  }
  return file + " (" + host + ")";
}

void ReportDosError(std::string_view text, int code) {
  LogAbortLine(text);
  std::string line = "DOS returned error code #" + std::to_string(code);
  const std::string meaning = DosErrorMeaning(code);
  if (!meaning.empty()) line += "  [" + meaning + "]";
  LogAbortLine(line);
}

int HandleRuntimeError(const platform::RuntimeError& error, const FailureHooks& hooks) {
  // The location is the one captured when the error arose, before any step
  // of the handler could overwrite the current one.
  const int number = error.number();
  const int location = error.location();
  std::string failure;
  Guarded(
      "reporting the error",
      [&] {
        ShowLine("", 15);
        ShowLine("", 15);
        ReportRuntimeError(number, location, error.reason());
        // Which file failed is what a sysop needs to put it right.
        if (!error.file().empty()) LogAbortLine("File: " + ReportedFile(error.file()));
      },
      &failure);
  if (AbortLogFailed() && hooks.report_unlogged) {
    Guarded("noting the report not logged", hooks.report_unlogged, &failure);
  }
  if (hooks.save_link_list) Guarded("saving LINK.LOG", hooks.save_link_list, &failure);
  if (!failure.empty()) {
    FatalError("runtime error #" + std::to_string(number) + " at " + std::to_string(location) +
               ", then " + failure);
  }
  return 1;
}

void FatalError(std::string_view what) {
  // The last way out, reachable from anywhere and from itself (the console
  // giving back the terminal may fail): the console is given back once.
  static bool in_progress = false;
  if (!in_progress) {
    in_progress = true;
    try {
      FinishConsole();
    } catch (...) {
      // The console only buffers; nothing here should throw, and nothing
      // may stop the message below.
    }
  }
  const std::string message =
      ": An *unrecoverable* error has occurred.  Please report this to the author of " +
      ProgramName() + ", quoting this error address: " + std::string(what) + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace quasp::frame
