#include "msgbase/append.h"

#include <map>
#include <string>

#include "frame/helpers.h"
#include "msgbase/message_base.h"
#include "platform/binary_file.h"

namespace quasp::msgbase {
namespace {

struct Claims {
  int32_t next = 0;        // the next record that may be the message, from 1
  uint64_t text_end = 0;   // where the last claimed text ended
  bool open = true;        // still comparing
};

struct AppendState {
  std::function<void(const BaseMark&)> watcher;
  std::vector<bool> announced;
  std::map<int, Claims> claims;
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
  s.watcher(BaseMark{n, MessageCount(), static_cast<uint32_t>(TextFile().Length())});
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
  for (const BaseMark& m : marks) s.claims[m.base] = Claims{m.count + 1, m.text_length, true};
}

void EndClaims() { State().claims.clear(); }

int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul) {
  frame::StepScope step(3117);
  OpenBase(n);
  platform::BinaryFile& text_file = TextFile();
  MessageHeader& header = CurrentHeader();
  AppendState& s = State();
  // Texts are only ever appended; an earlier command may have read this base.
  uint64_t start = text_file.Length();
  auto claim = s.claims.find(n);
  Claims* c = claim == s.claims.end() ? nullptr : &claim->second;
  if (c != nullptr) {
    const int32_t count = MessageCount();
    if (c->open) {
      std::string whole;
      for (std::string_view piece : text) whole += piece;
      if (nul == NulCounted::kYes) whole += '\0';
      if (c->next <= count && SameMessage(c->next, header, whole, static_cast<int64_t>(whole.size()))) {
        ReadHeader(c->next);
        c->text_end = static_cast<uint64_t>(CurrentHeader().TextStart) + whole.size() +
                      (nul == NulCounted::kYes ? 0 : 1);
        return c->next++;
      }
      c->open = false;
    }
    // Text the interrupted run wrote without its header lies after the last
    // text with a header; nothing points there, so new text replaces it.
    // Unless the last record's text reaches past it: the base was rewritten
    // since the mark (packed), and that text is a message's.
    if (c->next == count + 1 && c->text_end < start && TextEndOf(count) <= c->text_end) {
      start = c->text_end;
    }
  }
  Announce(n);
  step.Next(3120);
  text_file.Seek(start);
  int64_t length = 0;
  for (std::string_view piece : text) {
    text_file.Write(piece);
    length += static_cast<int64_t>(piece.size());
  }
  text_file.WriteByte(0);
  if (c != nullptr) c->text_end = text_file.Position();
  if (nul == NulCounted::kYes) length += 1;
  header.TextStart = static_cast<int32_t>(start);
  header.TextLength = static_cast<int32_t>(length);

  step.Next(3118);
  const int32_t record = MessageCount() + 1;
  WriteHeader(record);
  if (c != nullptr) c->next = record + 1;
  return record;
}

int32_t DropRecordsPastText(int n) {
  if (!platform::PathExists(HeaderFileName(n))) return 0;
  frame::StepScope step(3121);
  OpenBase(n);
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
  TextFile().Sync();
  HeaderFile().Sync();
}

}  // namespace quasp::msgbase
