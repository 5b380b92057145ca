// The base layer: one open base (header and text file) and one header record
// in memory, shared by every command that reads or writes mail.
#include "ezycom/message_base.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/append_state.h"
#include "ezycom/bbs_semaphore.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::ezycom {

using platform::BinaryFile;
using platform::Step;

namespace {

// A toss writes into many bases in turn, so the files of recently used bases
// stay open behind the one current base: switching back to one of them costs
// no open or close. Only the current base is ever read or written.
constexpr size_t kOpenBasesKept = 64;

// Messages appended to a base and not yet written. They are placed only
// when they are written, at the ends the base has then: another program may
// have appended to it in between, and its records must stay where they are.
struct QueuedAppends {
  std::string text;     // the queued texts, each with its NUL
  std::string headers;  // the queued records, encoded
  // Per record: its text is in `text` (its TextStart moves with it), not in
  // the file already.
  std::vector<bool> text_queued;
  // Where the texts and the records go while the base is as it was when the
  // first of them was queued: its files' lengths then.
  uint64_t text_at = 0, header_at = 0;
  uint64_t header_length = 0, text_length = 0;

  int32_t records() const { return static_cast<int32_t>(text_queued.size()); }
  bool empty() const { return text_queued.empty(); }
  void clear() {
    text.clear();
    headers.clear();
    text_queued.clear();
  }
};

// A base's queued texts are written once they reach this size, without
// waiting for a flush.
constexpr size_t kQueuedTextLimit = 256 * 1024;

struct OpenFiles {
  int number = -1;
  uint64_t last_used = 0;
  // The text file first: the header file, ordered after it, goes first when
  // a slot is destroyed.
  BinaryFile text_file;
  BinaryFile header_file;
  QueuedAppends queued;
};

}  // namespace

struct BaseState {
  int number = -1;  // the current base, -1 when none
  OpenFiles* current = nullptr;
  std::vector<std::unique_ptr<OpenFiles>> open;
  uint64_t uses = 0;
  OpenFiles none;  // closed files, for the accessors without a base
  MessageHeader header;
  // Directories that gained a base directory or base files since the last
  // sync, each by one name in it: their entries are made durable with the
  // files, every directory once.
  std::map<std::string, std::string> new_entries;
  // The file whose writes go before any base's (the tosser's marks).
  BinaryFile* bases_after = nullptr;
  // Bases closed to make room for others with writes not yet durable, by
  // number, with the file system they are on: the next SyncOpenBases makes
  // them durable too. Syncing each as it closed would cost two fsyncs a
  // message once more areas take turns than there are slots.
  std::map<int, uint64_t> closed_unsynced;
  // A new base's last-read word was written since the last sync.
  bool last_read_unsynced = false;
  BbsSemaphore* semaphore = nullptr;  // the run's, for each write of queues
  // The node's settings and areas, served before any use.
  const config::Settings* settings = nullptr;
  config::AreaTable* areas = nullptr;
};

BaseFiles::BaseFiles()
    : state_(std::make_unique<BaseState>()), appends_(std::make_unique<AppendState>()) {
  state_->semaphore = &semaphore_;
}

BaseFiles::~BaseFiles() = default;

void BaseFiles::Serve(const config::Settings& settings, config::AreaTable& areas) {
  state_->settings = &settings;
  state_->areas = &areas;
  semaphore_.Serve(settings.msgbase);
}

const std::string& BaseFiles::msgbase() const { return state_->settings->msgbase; }
const config::Settings& BaseFiles::settings() const { return *state_->settings; }
config::AreaTable& BaseFiles::areas() { return *state_->areas; }

MessageHeader& BaseFiles::CurrentHeader() { return state_->header; }
int BaseFiles::CurrentBaseNumber() { return state_->number; }

namespace {

// Like opening afresh: the header file after the last whole record (a
// partial record is overwritten by the next appended header), the text file
// at its end.
void PositionForAppend(OpenFiles& f) {
  f.header_file.Seek(f.header_file.Length() / kHeaderSize * kHeaderSize);
  f.text_file.Seek(f.text_file.Length());
}

bool AnyQueued(const BaseState& s) {
  for (const auto& f : s.open) {
    if (!f->queued.empty()) return true;
  }
  return false;
}

// Writes the base's queued messages, under EZYMSG.NOW (the caller holds it).
// A base whose files no longer end where they did when the messages were
// queued was appended to by another program meanwhile: its records stay,
// and the queued ones go after them, each TextStart moved with its text.
void WriteQueued(OpenFiles& f) {
  QueuedAppends& q = f.queued;
  if (q.empty()) return;
  frame::StepScope step(3134);
  const uint64_t header_length = f.header_file.LengthOnDisk();
  const uint64_t text_length = f.text_file.LengthOnDisk();
  uint64_t text_at = q.text_at;
  uint64_t header_at = q.header_at;
  if (header_length != q.header_length || text_length != q.text_length) {
    text_at = text_length;
    header_at = header_length / kHeaderSize * kHeaderSize;
  }
  if (text_at != q.text_at) {
    const int64_t shift = static_cast<int64_t>(text_at) - static_cast<int64_t>(q.text_at);
    for (size_t i = 0; i < q.text_queued.size(); ++i) {
      if (!q.text_queued[i]) continue;
      char* field = q.headers.data() + i * kHeaderSize + kTextStartOffset;
      platform::EncodeFixed32(field, static_cast<uint32_t>(platform::DecodeInt32(field) + shift));
    }
  }
  step.Next(3135);
  if (!q.text.empty()) f.text_file.WriteThrough(text_at, q.text);
  step.Next(3136);
  f.header_file.WriteThrough(header_at, q.headers);
  q.clear();
}

// Writes the queued messages of every kept base under one hold of
// EZYMSG.NOW, and hands every kept base's other buffered writes to the
// system within it.
void WriteAllQueued(BaseState& s) {
  std::optional<BbsSemaphoreHold> hold;
  if (AnyQueued(s)) hold.emplace(*s.semaphore);
  for (auto& f : s.open) {
    WriteQueued(*f);
    f->text_file.Flush();
    f->header_file.Flush();
  }
}

// The current base's queued messages written, before anything reads or
// writes its files directly.
void WriteCurrentQueued(BaseState& s) {
  if (s.current == nullptr || s.current->queued.empty()) return;
  BbsSemaphoreHold hold(*s.semaphore);
  WriteQueued(*s.current);
}

OpenFiles* FindOpen(BaseState& s, int n) {
  for (auto& f : s.open) {
    if (f->number == n) return f.get();
  }
  return nullptr;
}

// A slot for a base to open: a new one, or the least recently used one with
// its files closed.
OpenFiles& FreeSlot(BaseState& s) {
  if (s.open.size() < kOpenBasesKept) {
    s.open.push_back(std::make_unique<OpenFiles>());
    return *s.open.back();
  }
  OpenFiles* oldest = s.open.front().get();
  for (auto& f : s.open) {
    if (f->last_used < oldest->last_used) oldest = f.get();
  }
  if (!oldest->queued.empty()) {
    BbsSemaphoreHold hold(*s.semaphore);
    WriteQueued(*oldest);
  }
  if (oldest->text_file.Unsynced() || oldest->header_file.Unsynced()) {
    s.closed_unsynced[oldest->number] = oldest->text_file.device();
  }
  oldest->number = -1;
  oldest->header_file.Close();
  oldest->text_file.Close();
  return *oldest;
}

}  // namespace

void BaseFiles::OpenBase(int n) {
  BaseState& s = *state_;
  if (n == s.number) return;
  frame::StepScope step(3101);
  s.number = -1;  // only a base whose files are open counts as current
  s.current = nullptr;
  if (OpenFiles* kept = FindOpen(s, n)) {
    PositionForAppend(*kept);
    kept->last_used = ++s.uses;
    s.current = kept;
    s.number = n;
    return;
  }

  semaphore_.Wait();
  step.Next(3102);
  const std::string dir = BaseDirectory(msgbase(), n);
  // PathExists rather than FileExists: the netmail import and the toss run
  // call OpenBase in the middle of their own directory searches, and there is
  // only one search at a time.
  if (!platform::PathExists(dir)) {
    platform::MakeDirectory(dir);
    s.new_entries.emplace(msgbase(), dir);
  }

  step.Next(3103);
  const std::string header_name = HeaderFileName(msgbase(), n);
  if (!platform::PathExists(header_name)) {
    if (!platform::PathExists(LastCombName(msgbase()))) {
      s.new_entries.emplace(msgbase(), LastCombName(msgbase()));
    }
    WriteLastRead(msgbase(), n, 1);
    s.last_read_unsynced = true;
    s.new_entries.emplace(dir, header_name);
  }

  OpenFiles& f = FreeSlot(s);
  step.Next(3104);
  f.header_file.Open(header_name, BinaryFile::Mode::kReadWrite);
  step.Next(3105);
  f.text_file.Open(TextFileName(msgbase(), n), BinaryFile::Mode::kReadWrite);
  // A header never reaches the system before the text it points at.
  f.header_file.WriteAfter(&f.text_file);
  f.text_file.WriteAfter(s.bases_after);
  PositionForAppend(f);
  f.number = n;
  f.last_used = ++s.uses;
  s.current = &f;
  s.number = n;
}

// Closes every kept base, not just the current one: repair and packing call
// this before they replace a base's files, and no other base's handles may
// then point at files that are gone.
void BaseFiles::CloseBase() {
  BaseState& s = *state_;
  frame::StepScope step(3106);
  WriteAllQueued(s);
  s.number = -1;
  s.current = nullptr;
  for (auto& f : s.open) {
    f->header_file.Close();
    f->text_file.Close();
  }
  s.open.clear();
}

void BaseFiles::SyncOpenBases() {
  frame::StepScope step(3116);
  BaseState& s = *state_;
  WriteAllQueued(s);
  std::vector<BinaryFile*> files;
  for (auto& f : s.open) {
    files.push_back(&f->text_file);  // each text before its header
    files.push_back(&f->header_file);
  }
  BinaryFile::SyncAll(files);
  // The closed ones by name: one syncfs for a file system that holds two or
  // more of them (four files), as SyncAll does.
  std::map<uint64_t, std::vector<int>> closed_by_device;
  for (const auto& [n, device] : s.closed_unsynced) closed_by_device[device].push_back(n);
  for (const auto& [device, bases] : closed_by_device) {
    if (bases.size() >= 2) {
      platform::SyncFileSystemOf(BaseDirectory(msgbase(), bases.front()));
      continue;
    }
    // Gone meanwhile (taken away by hand): nothing of it is left to sync.
    for (const std::string& name :
         {TextFileName(msgbase(), bases.front()), HeaderFileName(msgbase(), bases.front())}) {
      if (platform::PathExists(name)) platform::SyncFile(name);
    }
  }
  s.closed_unsynced.clear();
  // The pointers of the new bases with them, in one sync of LASTCOMB.BBS.
  if (s.last_read_unsynced && platform::PathExists(LastCombName(msgbase()))) {
    platform::SyncFile(LastCombName(msgbase()));
  }
  s.last_read_unsynced = false;
  for (const auto& [directory, entry] : s.new_entries) platform::SyncDirectoryOf(entry);
  s.new_entries.clear();
}

void BaseFiles::WriteBasesAfter(BinaryFile* first) {
  BaseState& s = *state_;
  s.bases_after = first;
  for (auto& f : s.open) f->text_file.WriteAfter(first);
}

void BaseFiles::FlushOpenBases() {
  frame::StepScope step(3115);
  WriteAllQueued(*state_);
}

int32_t BaseFiles::MessageCount() {
  const BaseState& s = *state_;
  if (s.current == nullptr) return 0;
  const OpenFiles& f = *s.current;
  if (!f.queued.empty()) {
    return static_cast<int32_t>(f.queued.header_at / kHeaderSize) + f.queued.records();
  }
  return static_cast<int32_t>(s.current->header_file.Length() / kHeaderSize);
}

uint64_t BaseFiles::NextTextStart() {
  BaseState& s = *state_;
  if (s.current == nullptr) return 0;
  const QueuedAppends& q = s.current->queued;
  return q.empty() ? s.current->text_file.Length() : q.text_at + q.text.size();
}

namespace {

// Queues the current header as the current base's next record; `text`, when
// given, is its text (the pieces, then a NUL), to go at `text_at`.
int32_t Queue(BaseState& s, const std::initializer_list<std::string_view>* text, uint64_t text_at) {
  OpenFiles& f = *s.current;
  QueuedAppends& q = f.queued;
  if (q.empty()) {
    q.header_length = f.header_file.Length();
    q.text_length = f.text_file.Length();
    q.header_at = q.header_length / kHeaderSize * kHeaderSize;
    q.text_at = q.text_length;
  }
  if (text != nullptr) {
    // Only the first text may go elsewhere than after the others: over text
    // without a header at the end of the file.
    if (q.text.empty()) q.text_at = text_at;
    s.header.TextStart = static_cast<int32_t>(q.text_at + q.text.size());
    for (std::string_view piece : *text) q.text += piece;
    q.text += '\0';
  }
  const size_t at = q.headers.size();
  q.headers.resize(at + kHeaderSize);
  EncodeHeader(s.header, std::span<char, kHeaderSize>(q.headers.data() + at, kHeaderSize));
  q.text_queued.push_back(text != nullptr);
  const int32_t record = static_cast<int32_t>(q.header_at / kHeaderSize) + q.records();
  if (q.text.size() >= kQueuedTextLimit) {
    BbsSemaphoreHold hold(*s.semaphore);
    WriteQueued(f);
  }
  return record;
}

}  // namespace

int32_t BaseFiles::QueueMessage(std::initializer_list<std::string_view> text, uint64_t text_at) {
  frame::StepScope step(3137);
  return Queue(*state_, &text, text_at);
}

int32_t BaseFiles::QueueRecord() {
  frame::StepScope step(3138);
  return Queue(*state_, nullptr, 0);
}

void BaseFiles::ReadHeader(int32_t k) {
  BaseState& s = *state_;
  frame::StepScope step(3107);
  char bytes[kHeaderSize];
  HeaderFile().Seek(static_cast<uint64_t>(k - 1) * kHeaderSize);
  HeaderFile().ReadExact(bytes, kHeaderSize);
  DecodeHeaderInto(bytes, s.header);  // into the header's own room
}

void BaseFiles::WriteHeader(int32_t k) {
  BaseState& s = *state_;
  frame::StepScope step(3108);
  char bytes[kHeaderSize];
  EncodeHeader(s.header, bytes);
  HeaderFile().Seek(static_cast<uint64_t>(k - 1) * kHeaderSize);
  HeaderFile().Write(bytes, kHeaderSize);
}

BinaryFile& BaseFiles::HeaderFile() {
  BaseState& s = *state_;
  WriteCurrentQueued(s);
  return s.current ? s.current->header_file : s.none.header_file;
}

BinaryFile& BaseFiles::TextFile() {
  BaseState& s = *state_;
  WriteCurrentQueued(s);
  return s.current ? s.current->text_file : s.none.text_file;
}

void BaseFiles::WriteQueuedMessages() {
  frame::StepScope step(3139);
  WriteCurrentQueued(*state_);
}

}  // namespace quasp::ezycom
