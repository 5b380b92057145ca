// The one run-time failure type of the program, and the location code of the
// step in progress. Failures are never handled where they occur: they are
// thrown as RuntimeError and reach the single handler in main.
#pragma once

#include <stdexcept>
#include <string>

namespace quasp::platform {

// DOS-style run-time error numbers used by the platform layer.
enum ErrorNumber : int {
  kOutOfMemory = 7,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kFileLocked = 70,
  kPathFileAccess = 75,
  kPathNotFound = 76,
};

class RuntimeError : public std::runtime_error {
 public:
  // `location` is the location code in force when the error arose;
  // `reason` is what the system said ("Permission denied") or what the sysop
  // can do about it, "" when there is nothing to add to the number.
  RuntimeError(int number, std::string file, int location, std::string reason = "");
  int number() const { return number_; }
  const std::string& file() const { return file_; }
  int location() const { return location_; }
  const std::string& reason() const { return reason_; }

 private:
  int number_;
  std::string file_;
  int location_;
  std::string reason_;
};

// A deliberate end of the program that is not a run-time error (a missing
// QUASP.CFG, keyword errors, the help screen...). Thrown so that every open
// file is closed on the way out; main turns it into the exit status.
struct ProgramEnd {
  int status;
};

// Stores the location code of the step about to run.
void Step(int code);
int CurrentStep();

// Throws RuntimeError(number, file, CurrentStep(), reason).
[[noreturn]] void Raise(int number, const std::string& file, const std::string& reason = "");

// Maps an errno value to the DOS-style error number (ENOENT 53, ENOSPC 61...).
int ErrnoToDos(int err);

// Throws the RuntimeError for errno `err` on `file`, with the system's text
// for `err` as its reason.
[[noreturn]] void RaiseErrno(int err, const std::string& file);

// Like RaiseErrno for a failure on the host path `host_path` of `file`: an
// ENOENT whose directory does not exist is 76 (Path not found), not 53.
[[noreturn]] void RaiseFileErrno(int err, const std::string& file, const std::string& host_path);

}  // namespace quasp::platform
