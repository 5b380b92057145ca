#include "ezycom/message_base.h"
#include "frame/location_codes.h"
#include "platform/file_system.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "ezycom/append_state.h"
#include "ezycom/bbs_semaphore.h"
#include "frame/console.h"
#include "platform/binary_file.h"

namespace quasp::ezycom {
namespace {

void Announce(BaseFiles& b, AppendState& s, int n) {
  if (!s.watcher) return;
  if (n >= static_cast<int>(s.announced.size())) s.announced.resize(n + 1, false);
  if (s.announced[n]) return;
  s.watcher(BaseMark{n, b.MessageCount(), static_cast<uint32_t>(b.NextTextStart())});
  s.announced[n] = true;
}

// Whether record `k` of the current base holds this message as it would be
// written now. The arrival date differs, and the attributes and reply links
// may have been changed by the BBS since (a message read, linked): names,
// subject, date, length and text decide.
bool SameMessage(BaseFiles& b, int32_t k, const MessageHeader& wanted, const std::string& text,
                 int64_t length) {
  const MessageHeader kept = b.CurrentHeader();
  b.ReadHeader(k);
  MessageHeader& found = b.CurrentHeader();
  bool same = found.TextLength == length && found.WhoTo == wanted.WhoTo &&
              found.WhoFrom == wanted.WhoFrom && found.Subject == wanted.Subject &&
              found.PostDate == wanted.PostDate && found.TextStart >= 0;
  if (same) {
    std::string stored(text.size(), '\0');
    same = b.TextFile().ReadAt(static_cast<uint64_t>(found.TextStart), stored.data(),
                               stored.size()) == stored.size() &&
           stored == text;
  }
  found = kept;
  return same;
}

// The record after the claimed ones that holds the message, 0 when none
// does. Records the BBS appended between the interrupted run's are passed
// over: only the run's own records are in the order its messages come again.
int32_t FindStored(BaseFiles& b, Claims& c, const std::string& whole) {
  const MessageHeader wanted = b.CurrentHeader();
  const int32_t count = b.MessageCount();
  for (int32_t k = c.next; k <= count; ++k) {
    if (SameMessage(b, k, wanted, whole, static_cast<int64_t>(whole.size()))) return k;
  }
  return 0;
}

// The first stretch of the text file from `c.text_end` on that no record's
// text covers: where an interrupted run's last texts lie when their records
// never reached the file, before any records the BBS appended since (every
// record is looked at, so text of a base packed since is never taken for
// one). The NUL a tosser puts after a text is passed over.
void FindHeaderlessText(BaseFiles& b, Claims& c) {
  const uint64_t text_length = b.TextFile().Length();
  if (c.text_end >= text_length) return;
  std::vector<std::pair<uint64_t, uint64_t>> texts;
  platform::BinaryFile& headers = b.HeaderFile();
  const int32_t count = b.MessageCount();
  char bytes[kHeaderSize];
  headers.Seek(0);
  for (int32_t k = 1; k <= count; ++k) {
    headers.ReadExact(bytes, kHeaderSize);
    const MessageHeader h = DecodeHeader(bytes);
    if (h.TextStart < 0 || h.TextLength <= 0) continue;
    const uint64_t end = static_cast<uint64_t>(h.TextStart) + static_cast<uint64_t>(h.TextLength);
    if (end > c.text_end) texts.emplace_back(static_cast<uint64_t>(h.TextStart), end);
  }
  std::sort(texts.begin(), texts.end());
  uint64_t at = c.text_end;
  bool after_text = false;
  uint64_t end = text_length;
  for (const auto& [start, stop] : texts) {
    if (start > at + (after_text ? 1 : 0)) {
      end = start;
      break;
    }
    if (stop >= at) {
      at = stop;
      after_text = true;
    }
  }
  if (after_text && at < end) {
    char nul = 1;
    if (b.TextFile().ReadAt(at, &nul, 1) == 1 && nul == '\0') ++at;
  }
  if (at >= end) return;
  c.orphan_at = at;
  c.orphan_end = end;
  c.orphan_tail = end == text_length;
}

// Whether the text file holds `whole` (the text and its NUL) at `at`,
// within the headerless stretch.
bool TextLiesAt(BaseFiles& b, const Claims& c, const std::string& whole) {
  if (c.orphan_at + whole.size() > c.orphan_end) return false;
  std::string stored(whole.size(), '\0');
  return b.TextFile().ReadAt(c.orphan_at, stored.data(), stored.size()) == stored.size() &&
         stored == whole;
}

// Where the text of record `k` of the current base ends; 0 for no record.
uint64_t TextEndOf(BaseFiles& b, int32_t k) {
  if (k < 1) return 0;
  char bytes[kHeaderSize];
  if (b.HeaderFile().ReadAt(static_cast<uint64_t>(k - 1) * kHeaderSize, bytes, kHeaderSize) !=
      kHeaderSize) {
    return 0;
  }
  const MessageHeader h = DecodeHeader(bytes);
  return h.TextStart < 0 || h.TextLength < 0
             ? 0
             : static_cast<uint64_t>(h.TextStart) + static_cast<uint64_t>(h.TextLength);
}

// A resumed append whose message is not stored: its text may be, without
// its record, in the headerless stretch. Returns true when it was, and its
// record is queued pointing there; otherwise `start` may move back over the
// rest of a stretch at the end of the file, and a stretch before records of
// another program is left, counted in the log.
bool ReclaimText(BaseFiles& b, int n, Claims& c, const std::string& whole, int64_t length,
                 uint64_t* start) {
  if (c.orphan_at >= c.orphan_end) return false;
  if (TextLiesAt(b, c, whole)) {
    MessageHeader& header = b.CurrentHeader();
    header.TextStart = static_cast<int32_t>(c.orphan_at);
    header.TextLength = static_cast<int32_t>(length);
    c.orphan_at += whole.size();
    return true;
  }
  if (c.orphan_tail) {
    *start = c.orphan_at;
  } else {
    frame::LogAndShow("Base #" + std::to_string(n) + ": " +
                      std::to_string(c.orphan_end - c.orphan_at) +
                      " byte(s) of text an interrupted run wrote without a header lie before "
                      "another program's messages; the next FIX drops them");
  }
  c.orphan_at = c.orphan_end = 0;
  return false;
}

}  // namespace

void BaseFiles::WatchAppends(std::function<void(const BaseMark&)> watcher) {
  appends_->watcher = std::move(watcher);
}

void BaseFiles::ResetMarks(const std::vector<BaseMark>& already) {
  AppendState& s = *appends_;
  s.announced.assign(s.announced.size(), false);
  for (const BaseMark& m : already) {
    if (m.base >= static_cast<int>(s.announced.size())) s.announced.resize(m.base + 1, false);
    s.announced[m.base] = true;
  }
}

void BaseFiles::BeginClaims(const std::vector<BaseMark>& marks) {
  AppendState& s = *appends_;
  s.claims.clear();
  for (const BaseMark& m : marks) {
    Claims c;
    c.next = m.count + 1;
    c.text_end = m.text_length;
    s.claims[m.base] = c;
  }
}

void BaseFiles::EndClaims() { appends_->claims.clear(); }

int32_t BaseFiles::AppendMessage(int n, std::initializer_list<std::string_view> text,
                                 NulCounted nul) {
  frame::StepScope step(3117);
  OpenBase(n);
  MessageHeader& header = CurrentHeader();
  AppendState& s = *appends_;
  int64_t length = nul == NulCounted::kYes ? 1 : 0;
  for (std::string_view piece : text) length += static_cast<int64_t>(piece.size());
  uint64_t start = NextTextStart();
  auto claim = s.claims.find(n);
  if (claim != s.claims.end()) {
    Claims& c = claim->second;
    std::string& whole = s.whole;
    whole.clear();
    for (std::string_view piece : text) whole += piece;
    if (c.open) {
      if (nul == NulCounted::kYes) whole += '\0';
      if (const int32_t k = FindStored(*this, c, whole); k != 0) {
        ReadHeader(k);
        c.text_end = static_cast<uint64_t>(CurrentHeader().TextStart) + whole.size() +
                     (nul == NulCounted::kYes ? 0 : 1);
        c.next = k + 1;
        return k;
      }
      c.open = false;
      if (nul == NulCounted::kYes) whole.pop_back();
      // The first message the interrupted run did not store: the rest
      // after it were not stored either, but their texts may have been.
      FindHeaderlessText(*this, c);
    }
    whole += '\0';  // the text as the file holds it
    if (ReclaimText(*this, n, c, whole, length, &start)) {
      Announce(*this, s, n);
      step.Next(3118);
      return QueueRecord();
    }
  }
  Announce(*this, s, n);
  step.Next(3120);
  header.TextLength = static_cast<int32_t>(length);
  return QueueMessage(text, start);
}

int32_t BaseFiles::DropRecordsPastText(int n) {
  if (!platform::PathExists(HeaderFileName(msgbase(), n))) return 0;
  frame::StepScope step(3121);
  OpenBase(n);
  // Measured and cut with no BBS appending in between.
  BbsSemaphoreHold hold(semaphore_);
  const uint64_t text_length = TextFile().Length();
  const int32_t count = MessageCount();
  // Texts are appended in the order of their records: the records whose
  // text is missing are the last ones.
  int32_t kept = count;
  while (kept > 0 && TextEndOf(*this, kept) > text_length) --kept;
  if (kept < count) HeaderFile().Truncate(static_cast<uint64_t>(kept) * kHeaderSize);
  return count - kept;
}

void BaseFiles::SyncCurrentBase() {
  frame::StepScope step(3119);
  WriteQueuedMessages();
  TextFile().Sync();
  HeaderFile().Sync();
}

}  // namespace quasp::ezycom
