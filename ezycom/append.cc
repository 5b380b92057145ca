#include "ezycom/append.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "frame/console.h"
#include "frame/helpers.h"
#include "ezycom/bbs_semaphore.h"
#include "ezycom/message_base.h"
#include "platform/binary_file.h"

namespace quasp::ezycom {
namespace {

struct Claims {
  int32_t next = 0;        // the first record not yet looked at, from 1
  uint64_t text_end = 0;   // where the last claimed text ended
  bool open = true;        // still comparing
  // Once the claims end: where text the interrupted run wrote without its
  // header may lie (the next such text would start at `orphan_at`), up to
  // `orphan_end`, and whether that stretch runs to the end of the file.
  uint64_t orphan_at = 0, orphan_end = 0;
  bool orphan_tail = false;
};

struct AppendState {
  std::function<void(const BaseMark&)> watcher;
  std::vector<bool> announced;
  std::map<int, Claims> claims;
  std::string whole;  // a message as it is compared, reused
};

AppendState& State() {
  static AppendState state;
  return state;
}

void Announce(int n) {
  AppendState& s = State();
  if (!s.watcher) return;
  if (n >= static_cast<int>(s.announced.size())) s.announced.resize(n + 1, false);
  if (s.announced[n]) return;
  s.watcher(BaseMark{n, MessageCount(), static_cast<uint32_t>(NextTextStart())});
  s.announced[n] = true;
}

// Whether record `k` of the current base holds this message as it would be
// written now. The arrival date differs, and the attributes and reply links
// may have been changed by the BBS since (a message read, linked): names,
// subject, date, length and text decide.
bool SameMessage(int32_t k, const MessageHeader& wanted, const std::string& text, int64_t length) {
  const MessageHeader kept = CurrentHeader();
  ReadHeader(k);
  MessageHeader& found = CurrentHeader();
  bool same = found.TextLength == length && found.WhoTo == wanted.WhoTo &&
              found.WhoFrom == wanted.WhoFrom && found.Subject == wanted.Subject &&
              found.PostDate == wanted.PostDate && found.TextStart >= 0;
  if (same) {
    std::string stored(text.size(), '\0');
    same = TextFile().ReadAt(static_cast<uint64_t>(found.TextStart), stored.data(),
                             stored.size()) == stored.size() &&
           stored == text;
  }
  found = kept;
  return same;
}

// The record after the claimed ones that holds the message, 0 when none
// does. Records the BBS appended between the interrupted run's are passed
// over: only the run's own records are in the order its messages come again.
int32_t FindStored(Claims& c, const std::string& whole) {
  const MessageHeader wanted = CurrentHeader();
  const int32_t count = MessageCount();
  for (int32_t k = c.next; k <= count; ++k) {
    if (SameMessage(k, wanted, whole, static_cast<int64_t>(whole.size()))) return k;
  }
  return 0;
}

// The first stretch of the text file from `c.text_end` on that no record's
// text covers: where an interrupted run's last texts lie when their records
// never reached the file, before any records the BBS appended since (every
// record is looked at, so text of a base packed since is never taken for
// one). The NUL a tosser puts after a text is passed over.
void FindHeaderlessText(Claims& c) {
  const uint64_t text_length = TextFile().Length();
  if (c.text_end >= text_length) return;
  std::vector<std::pair<uint64_t, uint64_t>> texts;
  platform::BinaryFile& headers = HeaderFile();
  const int32_t count = MessageCount();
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
    if (TextFile().ReadAt(at, &nul, 1) == 1 && nul == '\0') ++at;
  }
  if (at >= end) return;
  c.orphan_at = at;
  c.orphan_end = end;
  c.orphan_tail = end == text_length;
}

// Whether the text file holds `whole` (the text and its NUL) at `at`,
// within the headerless stretch.
bool TextLiesAt(const Claims& c, const std::string& whole) {
  if (c.orphan_at + whole.size() > c.orphan_end) return false;
  std::string stored(whole.size(), '\0');
  return TextFile().ReadAt(c.orphan_at, stored.data(), stored.size()) == stored.size() &&
         stored == whole;
}

// Where the text of record `k` of the current base ends; 0 for no record.
uint64_t TextEndOf(int32_t k) {
  if (k < 1) return 0;
  char bytes[kHeaderSize];
  if (HeaderFile().ReadAt(static_cast<uint64_t>(k - 1) * kHeaderSize, bytes, kHeaderSize) !=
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
bool ReclaimText(int n, Claims& c, const std::string& whole, int64_t length, uint64_t* start) {
  if (c.orphan_at >= c.orphan_end) return false;
  if (TextLiesAt(c, whole)) {
    MessageHeader& header = CurrentHeader();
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

void WatchAppends(std::function<void(const BaseMark&)> watcher) {
  State().watcher = std::move(watcher);
}

void ResetMarks(const std::vector<BaseMark>& already) {
  AppendState& s = State();
  s.announced.assign(s.announced.size(), false);
  for (const BaseMark& m : already) {
    if (m.base >= static_cast<int>(s.announced.size())) s.announced.resize(m.base + 1, false);
    s.announced[m.base] = true;
  }
}

void BeginClaims(const std::vector<BaseMark>& marks) {
  AppendState& s = State();
  s.claims.clear();
  for (const BaseMark& m : marks) {
    Claims c;
    c.next = m.count + 1;
    c.text_end = m.text_length;
    s.claims[m.base] = c;
  }
}

void EndClaims() { State().claims.clear(); }

int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul) {
  frame::StepScope step(3117);
  OpenBase(n);
  MessageHeader& header = CurrentHeader();
  AppendState& s = State();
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
      if (const int32_t k = FindStored(c, whole); k != 0) {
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
      FindHeaderlessText(c);
    }
    whole += '\0';  // the text as the file holds it
    if (ReclaimText(n, c, whole, length, &start)) {
      Announce(n);
      step.Next(3118);
      return QueueRecord();
    }
  }
  Announce(n);
  step.Next(3120);
  header.TextLength = static_cast<int32_t>(length);
  return QueueMessage(text, start);
}

int32_t DropRecordsPastText(int n) {
  if (!platform::PathExists(HeaderFileName(n))) return 0;
  frame::StepScope step(3121);
  OpenBase(n);
  // Measured and cut with no BBS appending in between.
  BbsSemaphoreHold hold;
  const uint64_t text_length = TextFile().Length();
  const int32_t count = MessageCount();
  // Texts are appended in the order of their records: the records whose
  // text is missing are the last ones.
  int32_t kept = count;
  while (kept > 0 && TextEndOf(kept) > text_length) --kept;
  if (kept < count) HeaderFile().Truncate(static_cast<uint64_t>(kept) * kHeaderSize);
  return count - kept;
}

void SyncCurrentBase() {
  frame::StepScope step(3119);
  WriteQueuedMessages();
  TextFile().Sync();
  HeaderFile().Sync();
}

}  // namespace quasp::ezycom
