#include "ezycom/base_files.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/bbs_semaphore.h"
#include "ezycom/message_base.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::ezycom {

namespace {

constexpr int kBaseDirectories = 10;
constexpr int kBasesPerDirectory = 100;

std::string WithExtension(const std::string& name, const char* extension) {
  return name.substr(0, name.rfind('.') + 1) + extension;
}

}  // namespace

RewriteFiles RewriteFilesFor(const std::string& msgbase, int base) {
  const std::string header = HeaderFileName(msgbase, base);
  const std::string text = TextFileName(msgbase, base);
  return {WithExtension(header, "$$$"), WithExtension(text, "$$$"), WithExtension(header, "$$C"),
          WithExtension(header, "$$L"), WithExtension(header, "$$O")};
}

namespace {

using platform::BinaryFile;

constexpr size_t kPointerMoveSize = 4;  // from, to: 16-bit each
// MSGHnnn.$$O: the header and the text file's lengths (32-bit each), then a
// flag word (bit 0: the pointer moves) and the move's from and to.
constexpr size_t kCommitRecordSize = 14;
constexpr uint16_t kMovesPointer = 0x0001;
constexpr size_t kTextChunk = 8192;

struct CommitRecord {
  BaseLengths as_read;
  std::optional<PointerMove> move;
};

// Written before the commit and made durable with it, like the pointer move.
void WriteCommitRecord(const std::string& name, const CommitRecord& record) {
  frame::StepScope step(4123);
  char bytes[kCommitRecordSize];
  platform::EncodeFixed32(bytes, static_cast<uint32_t>(record.as_read.header));
  platform::EncodeFixed32(bytes + 4, static_cast<uint32_t>(record.as_read.text));
  platform::EncodeFixed16(bytes + 8, record.move ? kMovesPointer : 0);
  platform::EncodeFixed16(bytes + 10, record.move ? record.move->from : 0);
  platform::EncodeFixed16(bytes + 12, record.move ? record.move->to : 0);
  BinaryFile file(name, BinaryFile::Mode::kCreate);
  file.Write(bytes, sizeof bytes);
  file.Sync();
  file.Close();
}

// The record beside a committed pair; none from a run of a version that
// wrote none, or a damaged one.
std::optional<CommitRecord> ReadCommitRecord(const std::string& name) {
  if (!platform::PathExists(name)) return std::nullopt;
  frame::StepScope step(4124);
  BinaryFile file(name, BinaryFile::Mode::kRead);
  char bytes[kCommitRecordSize];
  const size_t got = file.Read(bytes, sizeof bytes);
  const bool whole = got == sizeof bytes && file.Length() == sizeof bytes;
  file.Close();
  if (!whole) return std::nullopt;
  CommitRecord record;
  record.as_read = {platform::DecodeFixed32(bytes), platform::DecodeFixed32(bytes + 4)};
  if (platform::DecodeFixed16(bytes + 8) & kMovesPointer) {
    record.move =
        PointerMove{platform::DecodeFixed16(bytes + 10), platform::DecodeFixed16(bytes + 12)};
  }
  return record;
}

void WritePointerMove(const std::string& name, const PointerMove& move) {
  frame::StepScope step(4120);
  char bytes[kPointerMoveSize];
  platform::EncodeFixed16(bytes, move.from);
  platform::EncodeFixed16(bytes + 2, move.to);
  BinaryFile file(name, BinaryFile::Mode::kCreate);
  file.Write(bytes, sizeof bytes);
  // Its name becomes durable with the commit's, in the same directory.
  file.Sync();
  file.Close();
}

// The move a killed run committed but may not have made. A pointer that no
// longer holds the value it moves from was moved already (or by the reader
// since): it is left as it is. The word is on disk before the record goes.
void FinishPointerMove(const std::string& msgbase, int base, const std::string& name) {
  frame::StepScope step(4121);
  BinaryFile file(name, BinaryFile::Mode::kRead);
  char bytes[kPointerMoveSize];
  const size_t got = file.Read(bytes, sizeof bytes);
  file.Close();
  if (got == sizeof bytes &&
      static_cast<uint16_t>(ReadLastRead(msgbase, base)) == platform::DecodeFixed16(bytes)) {
    WriteLastReadDurably(msgbase, base, static_cast<int16_t>(platform::DecodeFixed16(bytes + 2)));
  }
  step.Next(4122);
  platform::DeleteFile(name);
}

void DeleteIfThere(const std::string& name) {
  if (platform::PathExists(name)) platform::DeleteFile(name);
}

// Copies the text of the header in `bytes` from `from` to the end of `to`
// (the bytes it spans that the file holds, then a NUL) and points the
// header there.
void MoveText(char* bytes, BinaryFile& from, BinaryFile& to) {
  MessageHeader h = DecodeHeader(std::span<const char, kHeaderSize>(bytes, kHeaderSize));
  const uint64_t start = h.TextStart < 0 ? 0 : static_cast<uint64_t>(h.TextStart);
  uint64_t left =
      h.TextStart < 0 || h.TextLength < 0 || start >= from.Length()
          ? 0
          : std::min<uint64_t>(static_cast<uint64_t>(h.TextLength), from.Length() - start);
  h.TextStart = static_cast<int32_t>(to.Length());
  h.TextLength = static_cast<int32_t>(left);
  to.Seek(to.Length());
  char chunk[kTextChunk];
  for (uint64_t at = start; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
    const size_t got = from.ReadAt(at, chunk, n);
    if (got == 0) break;
    to.Write(chunk, got);
    at += got;
    left -= got;
  }
  to.WriteByte(0);
  EncodeHeader(h, std::span<char, kHeaderSize>(bytes, kHeaderSize));
}

// The records another program appended to the base's header file after the
// rewrite read it (past `as_read.header`) go to the end of the committed
// header file, durably. Their texts are copied to the end of the new text
// file `new_text`; "" when the base's text file is the new one already (the
// run was stopped between the two moves): the records were written against
// it and are taken as they are. Returns how many were added.
int32_t KeepForeignRecords(const std::string& msgbase, int base, const BaseLengths& as_read,
                           const std::string& committed, const std::string& new_text) {
  frame::StepScope step(4125);
  BinaryFile old_header(HeaderFileName(msgbase, base), BinaryFile::Mode::kRead);
  const uint64_t length = old_header.Length();
  if (length < as_read.header + kHeaderSize) return 0;
  BinaryFile header_out(committed, BinaryFile::Mode::kReadWrite);
  header_out.Seek(header_out.Length());
  BinaryFile old_text, text_out;
  if (!new_text.empty()) {
    old_text.Open(TextFileName(msgbase, base), BinaryFile::Mode::kRead);
    text_out.Open(new_text, BinaryFile::Mode::kReadWrite);
  }
  int32_t kept = 0;
  char bytes[kHeaderSize];
  for (uint64_t at = as_read.header; at + kHeaderSize <= length; at += kHeaderSize) {
    step.Next(4126);
    if (old_header.ReadAt(at, bytes, sizeof bytes) != sizeof bytes) break;
    if (text_out.IsOpen()) MoveText(bytes, old_text, text_out);
    header_out.Write(bytes, sizeof bytes);
    ++kept;
  }
  step.Next(4127);
  if (text_out.IsOpen()) text_out.Sync();
  header_out.Sync();
  return kept;
}

// The base was replaced by another program after the commit: the committed
// pair is older than what is in place and goes, and a pointer move it made
// is undone where the pointer still holds what it moved to.
void DropCommittedRewrite(const std::string& msgbase, int base, const RewriteFiles& files,
                          const CommitRecord& record) {
  frame::StepScope step(4128);
  if (record.move && static_cast<uint16_t>(ReadLastRead(msgbase, base)) == record.move->to) {
    WriteLastReadDurably(msgbase, base, static_cast<int16_t>(record.move->from));
  }
  DeleteIfThere(files.last_read);
  DeleteIfThere(files.text);
  platform::DeleteFile(files.committed);
  platform::SyncDirectoryOf(files.committed);
  frame::LogAndShow("Base #" + std::to_string(base) +
                    ": replaced by another program after an earlier run's rewrite was "
                    "committed; that rewrite is dropped.");
}

}  // namespace

bool FinishInterruptedRewrite(BaseFiles& bases, int base) {
  frame::StepScope step(4110);
  const std::string& msgbase = bases.msgbase();
  const RewriteFiles files = RewriteFilesFor(msgbase, base);
  if (platform::PathExists(files.committed)) {
    BbsSemaphoreHold hold(bases.semaphore(), BbsSemaphoreHold::Durability::kSynced);
    // The text file is moved first, so a text temporary next to a committed
    // header is always the new text, and without one the base's text file
    // is the new one.
    const bool text_moved = !platform::PathExists(files.text);
    if (const std::optional<CommitRecord> record = ReadCommitRecord(files.as_read)) {
      if (!text_moved &&
          (platform::StampOf(HeaderFileName(msgbase, base)).size < record->as_read.header ||
           platform::StampOf(TextFileName(msgbase, base)).size < record->as_read.text)) {
        DropCommittedRewrite(msgbase, base, files, *record);
        DeleteIfThere(files.header);
        DeleteIfThere(files.as_read);
        return false;
      }
      const int32_t kept = KeepForeignRecords(msgbase, base, record->as_read, files.committed,
                                              text_moved ? "" : files.text);
      if (kept > 0) {
        frame::LogAndShow("Base #" + std::to_string(base) + ": " + std::to_string(kept) +
                          " msg(s) another program added after the rewrite's commit kept.");
      }
    }
    step.Next(4129);
    if (platform::PathExists(files.last_read)) FinishPointerMove(msgbase, base, files.last_read);
    if (!text_moved) {
      platform::ReplaceFile(files.text, TextFileName(msgbase, base));
      platform::SyncDirectoryOf(files.committed);
    }
    platform::ReplaceFile(files.committed, HeaderFileName(msgbase, base));
    platform::SyncDirectoryOf(files.committed);
    DeleteIfThere(files.header);
    DeleteIfThere(files.as_read);
    return true;
  }
  DeleteIfThere(files.header);
  DeleteIfThere(files.text);
  DeleteIfThere(files.last_read);
  DeleteIfThere(files.as_read);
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
  if (digits + 1000 >= lowest && digits + 1000 <= highest) return digits + 1000;
  return 0;
}

void FinishInterruptedRewrites(BaseFiles& files) {
  frame::StepScope step(4119);
  BbsSemaphore& semaphore = files.semaphore();
  config::AreaTable& areas = files.areas();
  std::set<int> bases;
  for (int d = 1; d <= kBaseDirectories; ++d) {
    const std::string dir = files.msgbase() + "AREA" + std::to_string(d);
    for (const platform::FoundFile& file :
         frame::FindFiles(dir + "\\MSG*.$$?", platform::kAttrFiles)) {
      const int base = BaseNumberOfFile(d, file.name);
      if (base != 0 && (file.name.ends_with(".$$$") || file.name.ends_with(".$$C") ||
                        file.name.ends_with(".$$L") || file.name.ends_with(".$$O"))) {
        bases.insert(base);
      }
    }
  }
  if (bases.empty()) {
    semaphore.RemoveLeft();
    return;
  }
  // One a killed run left is taken over, not removed first: the base it
  // keeps readers out of is whole before anyone may read it.
  BbsSemaphoreHold hold(semaphore, BbsSemaphoreHold::Durability::kSynced);
  for (int base : bases) {
    if (FinishInterruptedRewrite(files, base)) {
      frame::LogAndShow("Base #" + std::to_string(base) +
                        ": the rewrite an earlier run began is finished.");
      for (int i = 1; i <= areas.count(); ++i) {
        if (areas.area(i).BaseNumber == base) areas.needs_linking[i] = true;
      }
    }
  }
}

void CommitRewrite(BaseFiles& bases, int base, const std::optional<PointerMove>& move,
                   const BaseLengths& as_read) {
  const std::string& msgbase = bases.msgbase();
  BbsSemaphore& semaphore = bases.semaphore();
  const RewriteFiles files = RewriteFilesFor(msgbase, base);
  frame::StepScope step(4111);
  BbsSemaphoreHold hold(semaphore, BbsSemaphoreHold::Durability::kSynced);
  WriteCommitRecord(files.as_read, CommitRecord{as_read, move});
  if (move) WritePointerMove(files.last_read, *move);
  platform::RenameFile(files.header, files.committed);
  platform::SyncDirectoryOf(files.committed);
  bases.RewritePoint();
  if (move) {
    // While the commit stands, before the files move: a run killed from
    // here on finds the record beside the committed pair and finishes the
    // move from it; one killed before the commit deletes the record with
    // the uncommitted files. The word is on disk before its record goes.
    WriteLastReadDurably(msgbase, base, static_cast<int16_t>(move->to));
    bases.RewritePoint();
    platform::DeleteFile(files.last_read);
    bases.RewritePoint();
  }
  step.Next(4112);
  platform::ReplaceFile(files.text, TextFileName(msgbase, base));
  // Durable before the header moves: after a power cut the header may only
  // be new where the text is new too.
  platform::SyncDirectoryOf(files.committed);
  bases.RewritePoint();
  step.Next(4113);
  platform::ReplaceFile(files.committed, HeaderFileName(msgbase, base));
  platform::SyncDirectoryOf(files.committed);
  bases.RewritePoint();
  step.Next(4130);
  // Left behind alone, the next run deletes it with nothing to finish.
  platform::DeleteFile(files.as_read);
}

bool BaseChangedSince(const std::string& msgbase, int base, uint64_t header_length,
                      uint64_t text_length) {
  frame::StepScope step(4118);
  for (const auto& [name, length] : {std::pair{HeaderFileName(msgbase, base), header_length},
                                     std::pair{TextFileName(msgbase, base), text_length}}) {
    const std::optional<platform::FoundFile> file = frame::FindFile(name, platform::kAttrFiles);
    if (!file || file->size != length) return true;
  }
  return false;
}

}  // namespace quasp::ezycom
