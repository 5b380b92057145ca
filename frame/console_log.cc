// The log, and the lines that go to the log and the screen together.
#include "frame/console.h"

#include <string>

#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "platform/error.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/text_file.h"

namespace quasp::frame {
namespace {

constexpr const char* kMarker = "\xFE ";

// Log text: control characters would break the line structure of the log or
// act on the terminal of whoever reads it.
std::string LogSafe(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) ch = '?';
  }
  return out;
}

}  // namespace

void LogAndShow(std::string_view text) {
  ShowLine(std::string(kMarker) + std::string(text), 15);
  // Standard error before the log, which may be on a disk that is full.
  if (text.starts_with("? ")) CopyToStandardError(text);
  LogLine(text);
}

void LogAndShowProblem(std::string_view text) {
  ShowLine(std::string(kMarker) + std::string(text), 15);
  CopyToStandardError(text);
  LogLine(text);
}

void LogAbortLine(std::string_view text) {
  // Screen and standard error first: the log may be on the disk that just
  // filled up, and the report must get out all the same.
  ShowLine(std::string(kMarker) + std::string(text), 15);
  CopyToStandardError(text);
  if (AbortLogFailed()) return;
  try {
    LogLine(text);
  } catch (const platform::RuntimeError&) {
    AbortLogFailed() = true;
  }
}

bool& AbortLogFailed() {
  // Once the log could not be written, the rest of the process's report
  // leaves it alone, whoever reports.
  static bool failed = false;
  return failed;
}

void LogAbortRecord(std::string_view text) {
  LogLine(text);
  CopyToStandardError(text);
}

void CopyToStandardError(std::string_view text) {
  // Where the sysop reads the screen on the terminal that standard error
  // writes to, a second copy would garble it.
  if (platform::StandardErrorIsTheOutputTerminal()) return;
  platform::WriteError("quasp: " + platform::Cp437ToUtf8(text, false) + "\n");
}

void LogLine(std::string_view text) {
  StepScope step(1201);
  const platform::LocalTime now = platform::Now();
  const std::string clock =
      TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
  platform::AppendLine(kLogName, "> " + clock + "  " + LogSafe(text));
}

void LogRawLine(std::string_view text) {
  StepScope step(1202);
  platform::AppendLine(kLogName, LogSafe(text));
}

}  // namespace quasp::frame
