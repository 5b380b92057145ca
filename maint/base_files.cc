#include "maint/base_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "config/area_table.h"
#include "config/settings.h"
#include "frame/console.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "msgbase/message_base.h"
#include "msgbase/run_lock.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::maint {

namespace {

constexpr int kBaseDirectories = 10;
constexpr int kBasesPerDirectory = 100;

// The name must contain a dot: without one, npos + 1 wraps to 0 and nothing but the extension is
// left.
std::string WithExtension(const std::string& name, const char* extension) {
  return name.substr(0, name.rfind('.') + 1) + extension;
}

}  // namespace

RewriteFiles RewriteFilesFor(int base) {
  const std::string header = msgbase::HeaderFileName(base);
  const std::string text = msgbase::TextFileName(base);
  return {WithExtension(header, "$$$"), WithExtension(text, "$$$"), WithExtension(header, "$$C"),
          WithExtension(header, "$$L")};
}

namespace {

constexpr size_t kPointerMoveSize = 4;  // from, to: 16-bit each

void WritePointerMove(const std::string& name, const PointerMove& move) {
  frame::StepScope step(4120);
  char bytes[kPointerMoveSize];
  platform::EncodeFixed16(bytes, move.from);
  platform::EncodeFixed16(bytes + 2, move.to);
  platform::BinaryFile file(name, platform::BinaryFile::Mode::kCreate);
  file.Write(bytes, sizeof bytes);
  // Its name becomes durable with the commit's, in the same directory.
  file.Sync();
  file.Close();
}

// The move a killed run committed but may not have made. A pointer that no
// longer holds the value it moves from was moved already (or by the reader
// since): it is left as it is.
void FinishPointerMove(int base, const std::string& name) {
  frame::StepScope step(4121);
  platform::BinaryFile file(name, platform::BinaryFile::Mode::kRead);
  char bytes[kPointerMoveSize];
  const size_t got = file.Read(bytes, sizeof bytes);
  file.Close();
  if (got == sizeof bytes &&
      static_cast<uint16_t>(msgbase::ReadLastRead(base)) == platform::DecodeFixed16(bytes)) {
    msgbase::WriteLastRead(base, static_cast<int16_t>(platform::DecodeFixed16(bytes + 2)));
  }
  step.Next(4122);
  platform::DeleteFile(name);
}

}  // namespace

bool FinishInterruptedRewrite(int base) {
  frame::StepScope step(4110);
  const RewriteFiles files = RewriteFilesFor(base);
  if (platform::PathExists(files.committed)) {
    if (platform::PathExists(files.last_read)) FinishPointerMove(base, files.last_read);
    // The text file is moved first, so a text temporary next to a committed
    // header is always the new text.
    if (platform::PathExists(files.text)) {
      platform::ReplaceFile(files.text, msgbase::TextFileName(base));
    }
    platform::ReplaceFile(files.committed, msgbase::HeaderFileName(base));
    platform::SyncDirectoryOf(files.committed);
    if (platform::PathExists(files.header)) platform::DeleteFile(files.header);
    return true;
  }
  if (platform::PathExists(files.header)) platform::DeleteFile(files.header);
  if (platform::PathExists(files.text)) platform::DeleteFile(files.text);
  if (platform::PathExists(files.last_read)) platform::DeleteFile(files.last_read);
  return false;
}

int BaseNumberOfFile(int directory, std::string_view name) {
  int digits = 0;
  for (size_t i = 4; i < 7 && i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    digits = digits * 10 + (name[i] - '0');
  }
  // A base's files carry the last three digits of its number, so the
  // directory says which hundred they belong to.
  const int lowest = (directory - 1) * kBasesPerDirectory + 1;
  const int highest = directory * kBasesPerDirectory;
  if (digits >= lowest && digits <= highest) return digits;
  // AREA10 covers 901 to 1000: "000" is out of range as 0 but fits as 1000, while "950" was
  // already accepted above.
  if (digits + 1000 >= lowest && digits + 1000 <= highest) return digits + 1000;
  return 0;
}


void FinishInterruptedRewrites() {
  frame::StepScope step(4119);
  std::set<int> bases;
  for (int d = 1; d <= kBaseDirectories; ++d) {
    const std::string dir = config::Cfg().msgbase + "AREA" + std::to_string(d);
    for (const platform::FoundFile& file : frame::FindFiles(dir + "\\MSG*.$$?", platform::kAttrFiles)) {
      const int base = BaseNumberOfFile(d, file.name);
      if (base != 0 && (file.name.ends_with(".$$$") || file.name.ends_with(".$$C") ||
                        file.name.ends_with(".$$L"))) {
        bases.insert(base);
      }
    }
  }
  if (bases.empty()) return;
  msgbase::WaitForBbsSemaphore();
  for (int base : bases) {
    if (FinishInterruptedRewrite(base)) {
      frame::LogAndShow("Base #" + std::to_string(base) +
                        ": the rewrite an earlier run began is finished.");
      for (int i = 1; i <= config::Areas().count(); ++i) {
        if (config::Areas().area(i).BaseNumber == base) config::Areas().needs_linking[i] = true;
      }
    }
  }
}

void CommitRewrite(int base, const std::optional<PointerMove>& move) {
  const RewriteFiles files = RewriteFilesFor(base);
  frame::StepScope step(4111);
  if (move) WritePointerMove(files.last_read, *move);
  platform::RenameFile(files.header, files.committed);
  platform::SyncDirectoryOf(files.committed);
  RewriteKillPoint();
  if (move) {
    // While the commit stands, before the files move: a run killed from
    // here on finds the record beside the committed pair and finishes the
    // move from it; one killed before the commit deletes the record with
    // the uncommitted files.
    msgbase::WriteLastRead(base, static_cast<int16_t>(move->to));
    RewriteKillPoint();
    platform::DeleteFile(files.last_read);
    RewriteKillPoint();
  }
  step.Next(4112);
  platform::ReplaceFile(files.text, msgbase::TextFileName(base));
  // Durable before the header moves: after a power cut the header may only
  // be new where the text is new too.
  platform::SyncDirectoryOf(files.committed);
  RewriteKillPoint();
  step.Next(4113);
  platform::ReplaceFile(files.committed, msgbase::HeaderFileName(base));
  platform::SyncDirectoryOf(files.committed);
  RewriteKillPoint();
}

namespace {

std::function<void()>& PointHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetRewritePointHookForTest(std::function<void()> hook) { PointHook() = std::move(hook); }

bool BaseChangedSince(int base, uint64_t header_length, uint64_t text_length) {
  frame::StepScope step(4118);
  for (const auto& [name, length] : {std::pair{msgbase::HeaderFileName(base), header_length},
                                     std::pair{msgbase::TextFileName(base), text_length}}) {
    // A file that is no longer found counts as changed too.
    const std::optional<platform::FoundFile> file = frame::FindFile(name, platform::kAttrFiles);
    if (!file || file->size != length) return true;
  }
  return false;
}

void RewriteKillPoint() {
  if (PointHook()) {
    const std::function<void()> hook = PointHook();  // it may replace itself
    hook();
    return;
  }
  // The variable is read once; unset or not a number gives 0, which turns the kill off. With 1 the
  // process dies at the first point reached, and as SIGKILL cannot be caught, no clean-up runs.
  static const long at = [] {
    const char* v = std::getenv("QUASP_TEST_KILL_AT_REWRITE_POINT");
    return v ? std::atol(v) : 0L;
  }();
  static long passed = 0;
  if (at > 0 && ++passed == at) kill(getpid(), SIGKILL);
}

}  // namespace quasp::maint
