// The program's single error handler and the DOS error report.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quasp::frame {

// What the handler does beyond the report, set by the run as it gets there.
struct FailureHooks {
  // Saves LINK.LOG: set once LINK.LOG has been read at start-up (until then
  // the flags are all clear, and saving them would empty the list on disk).
  std::function<void()> save_link_list;
  // Notes, where the next run finds it, that the report could not be
  // written to the log (a full disk).
  std::function<void()> report_unlogged;
};

// Shows two empty lines, reports the error and runs the hooks that are set.
// Returns the exit status (1); the caller closes everything by unwinding and
// exits with it. A failure inside the handler ends the program through
// FatalError.
int HandleRuntimeError(const platform::RuntimeError& error, const FailureHooks& hooks);

// "Runtime error #" + number + ", source code line " + location, then
// "Detail: " + the detail text when the number has one, followed by
// " (" + reason + ")" when there is a reason (the system's own words, or what
// to set). Both lines are abort lines: logged, shown and copied to standard
// error when standard output is not a terminal.
void ReportRuntimeError(int number, int location, const std::string& reason = "");
// The "File: " line's text for a failed file: a Linux-form name as the host
// path; a DOS-form name as it is, followed by its host path in parentheses
// where it resolves to one.
std::string ReportedFile(const std::string& file);
// The text, then "DOS returned error code #" + code (+ "  [meaning]" for 7-9).
void ReportDosError(std::string_view text, int code);
// The detail text of an error number, empty when it has none.
std::string ErrorDetail(int number);

// Failures the handler cannot take: the console is given back, the fatal
// message (": An *unrecoverable* error has occurred.  Please report this
// to ..." with `what` as the error address) goes to standard error, exit 1.
[[noreturn]] void FatalError(std::string_view what);

}  // namespace quasp::frame
