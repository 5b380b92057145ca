/*
 * Keeps each message base as a vector of headers plus one string of texts, in a map that the store
 * and its single MemoryBase view share. Open only sets the view's base number, so a reference from
 * an earlier Open follows the latest Open or Append. An append first looks for a claimed message,
 * then tells the watcher the base's size, then stores. A rewrite builds a new base beside the old
 * one and moves it into place. Message numbers count from 1, vector indexes from 0.
 */
#include "tests/support/memory_base.h"

#include <algorithm>

#include "config/area_table.h"

namespace quasp::test_support {

using msgbase::Message;

namespace {

constexpr int32_t kLargeText = 65536;

// Whether the rewrite keeps the message: a header whose text cannot be read
// goes; one with a fault is kept as it is, even when deleted, so the
// sysop sees it; a deleted one goes.
bool Kept(const Message& m, int32_t count) {
  if (m.faults != 0) return false;
  const msgbase::Attributes& a = m.attributes;
  const bool pending = a.echo_pending_export || a.net_pending_export;
  // In a base of 5 messages a next_reply of 6 is a fault and 5 is not; a text of 65536 bytes
  // passes and one of 65537 does not.
  const bool faulty = m.prev_reply < 0 || m.next_reply > count || m.text_length > kLargeText ||
                      (a.echo_pending_export && a.net_pending_export) || (pending && !a.local);
  return faulty || !a.deleted;
}

}  // namespace

int32_t MemoryBase::Count() {
  return static_cast<int32_t>(store_.bases_.at(number_).headers.size());
}

Message& MemoryBase::Read(int32_t k) {
  // Copies into the view's one buffer: the next Read overwrites what the returned reference shows,
  // and a change reaches the base only through Write. A k outside 1 to Count() makes at() throw.
  read_ = store_.bases_.at(number_).headers.at(static_cast<size_t>(k - 1));
  return read_;
}

void MemoryBase::Write(int32_t k, const Message& m) {
  store_.bases_.at(number_).headers.at(static_cast<size_t>(k - 1)) = m;
}

std::string_view MemoryBase::ReadText(const Message& m, std::string* room) {
  const std::string& texts = store_.bases_.at(number_).texts;
  // A start at or past the end, or a length of zero or less, gives an empty view and leaves room
  // untouched. A length running past the end is cut by substr. Otherwise the view points into room
  // and lasts until room changes.
  if (m.text_start < 0 || m.text_length <= 0 || static_cast<size_t>(m.text_start) >= texts.size()) {
    return {};
  }
  *room = texts.substr(static_cast<size_t>(m.text_start), static_cast<size_t>(m.text_length));
  return *room;
}

msgbase::BaseMark MemoryBase::Mark() {
  const MemoryStore::Base& base = store_.bases_.at(number_);
  return {number_, static_cast<int32_t>(base.headers.size()),
          static_cast<uint32_t>(base.texts.size())};
}

MemoryStore::Base& MemoryStore::Made(int n) {
  // An existing base is left as it is, and its last-read pointer with it.
  auto [it, made] = bases_.try_emplace(n);
  if (made) last_read_[n] = 1;  // a new base, as the BBS starts it
  return it->second;
}

msgbase::MessageBase& MemoryStore::Open(int n) {
  Made(n);
  open_.number_ = n;
  return open_;
}

msgbase::BaseSize MemoryStore::SizeOf(int n) {
  // Looks up with find, since operator[] would create the base that is being asked about.
  auto it = bases_.find(n);
  if (it == bases_.end()) return {};
  return {true, static_cast<uint32_t>(it->second.headers.size()), it->second.texts.size()};
}

void MemoryStore::Announce(int n) {
  // Without a watcher nothing is noted, so a watcher set later still hears of the base. The flag
  // is set before the call, so an append made by the watcher to this base does not announce it
  // again.
  if (!watcher_ || announced_[n]) return;
  announced_[n] = true;
  Open(n);
  watcher_(open_.Mark());
}

int32_t MemoryStore::FindClaimed(int n, const Message& m, const std::string& whole) {
  Claim& c = claims_[n];
  const Base& base = bases_[n];
  for (int32_t k = c.next; k <= static_cast<int32_t>(base.headers.size()); ++k) {
    const Message& found = base.headers[static_cast<size_t>(k - 1)];
    if (found.who_to == m.who_to && found.who_from == m.who_from && found.subject == m.subject &&
        found.post_date == m.post_date &&
        base.texts.compare(static_cast<size_t>(found.text_start), whole.size(), whole) == 0) {
      // Each stored message answers one append: after a match at 4 the next search starts at 5, so
      // two equal messages claim two stored copies.
      c.next = k + 1;
      return k;
    }
  }
  // Nothing matched, so this append and the later ones to this base are stored without a search.
  c.open = false;
  return 0;
}

int32_t MemoryStore::Append(int n, const Message& message,
                            std::initializer_list<std::string_view> text, msgbase::NulCounted nul) {
  // The reference stays valid through the watcher's call, as a map does not move its elements when
  // others are added.
  Base& base = Made(n);
  open_.number_ = n;
  std::string whole;
  for (std::string_view piece : text) whole += piece;
  if (auto claim = claims_.find(n); claim != claims_.end() && claim->second.open) {
    if (const int32_t k = FindClaimed(n, message, whole); k != 0) return k;
  }
  // Must come before the texts and headers grow, so that the mark gives the size before this
  // append.
  Announce(n);
  Message stored = message;
  stored.stored.clear();
  stored.faults = 0;
  stored.text_start = static_cast<int32_t>(base.texts.size());
  // For "Hi\r" the length is 3, or 4 with the NUL counted; the texts grow by 4 bytes either way.
  stored.text_length =
      static_cast<int32_t>(whole.size()) + (nul == msgbase::NulCounted::kYes ? 1 : 0);
  base.texts += whole;
  base.texts += '\0';
  base.headers.push_back(std::move(stored));
  return static_cast<int32_t>(base.headers.size());
}

void MemoryStore::WatchAppends(std::function<void(const msgbase::BaseMark&)> watcher) {
  watcher_ = std::move(watcher);
}

void MemoryStore::ResetMarks(const std::vector<msgbase::BaseMark>& already) {
  announced_.clear();
  for (const msgbase::BaseMark& m : already) announced_[m.base] = true;
}

void MemoryStore::BeginClaims(const std::vector<msgbase::BaseMark>& marks) {
  claims_.clear();
  // A mark with a count of 3 starts the search at message 4, the first one stored after the mark.
  for (const msgbase::BaseMark& m : marks) claims_[m.base] = Claim{m.count + 1, true};
}

int16_t MemoryStore::ReadLastRead(int n) {
  auto it = last_read_.find(n);
  return it == last_read_.end() ? 0 : it->second;
}

void MemoryStore::ClearExportMarks(int slots, const std::vector<int>& still_marked) {
  // Rounds up to a multiple of four: 4 slots stay 4, 5 become 8. A marked base beyond that
  // lengthens the list in the same way.
  size_t length = static_cast<size_t>((slots - 1) / 4 + 1) * 4;
  for (const int base : still_marked) {
    if (base >= 1) length = std::max(length, static_cast<size_t>((base - 1) / 4 + 1) * 4);
  }
  export_marks_.assign(length, false);
  for (const int base : still_marked) {
    if (base >= 1) export_marks_[static_cast<size_t>(base - 1)] = true;
  }
}

void MemoryStore::PrepareExportMarks(int slots) {
  if (export_marks_.empty()) ClearExportMarks(slots, {});
}

void MemoryStore::MarkForExport(int n) {
  if (export_marks_.size() < static_cast<size_t>(n)) export_marks_.resize(static_cast<size_t>(n));
  export_marks_[static_cast<size_t>(n - 1)] = true;
}

bool MemoryStore::RewriteBase(int area, msgbase::RewriteMode mode, msgbase::RewriteTotals& totals) {
  const config::AreaRecord& record = areas_->area(area);
  Base& base = Made(record.BaseNumber);
  const int32_t count = static_cast<int32_t>(base.headers.size());
  totals.before += count;
  // The first message to consider for keeping; 0 means that the base needs no rewrite.
  int32_t first = mode == msgbase::RewriteMode::kRepair ? 1 : 0;
  if (first == 0 && std::any_of(base.headers.begin(), base.headers.end(),
                                [](const Message& m) { return m.attributes.deleted; })) {
    first = 1;
  }
  if (mode == msgbase::RewriteMode::kPack && record.MsgsToKeep != 0 && record.MsgsToKeep < count) {
    // With 10 messages and 4 to keep, first is 7. Deleted ones among 7 to 10 still go, so fewer
    // than 4 may remain.
    first = count - record.MsgsToKeep + 1;
  }
  if (first == 0) {
    totals.after += count;
    return false;
  }
  // Each text cut at its first NUL and ended anew, the reply links cleared;
  // the last-read pointer stays on the last message kept up to it.
  Base rewritten;
  // The pointer is read as unsigned, so a stored value above 32767 does not turn negative.
  const int32_t pointer = static_cast<uint16_t>(last_read_[record.BaseNumber]);
  // Messages before first are dropped without entering the loop, so they are counted here. With
  // first 7 and pointer 8 this is 6; if message 7 goes too it is 7, and the new pointer is 8 - 7 =
  // 1.
  int32_t dropped_to_pointer = std::min(pointer, first - 1);
  for (int32_t k = first; k <= count; ++k) {
    Message m = base.headers[static_cast<size_t>(k - 1)];
    if (!Kept(m, count)) {
      if (k <= pointer) ++dropped_to_pointer;
      continue;
    }
    // The max keeps a negative length from becoming a huge unsigned one, which would take all the
    // remaining texts.
    std::string text = base.texts.substr(static_cast<size_t>(m.text_start),
                                         static_cast<size_t>(std::max(m.text_length, 0)));
    text = text.substr(0, text.find('\0'));
    m.prev_reply = m.next_reply = 0;
    m.text_start = static_cast<int32_t>(rewritten.texts.size());
    m.text_length = static_cast<int32_t>(text.size()) + 1;
    rewritten.texts += text;
    rewritten.texts += '\0';
    rewritten.headers.push_back(std::move(m));
  }
  base = std::move(rewritten);
  last_read_[record.BaseNumber] = static_cast<int16_t>(pointer - dropped_to_pointer);
  totals.after += static_cast<int32_t>(base.headers.size());
  return true;
}

msgbase::RewriteTotals MemoryStore::RewriteAll(msgbase::RewriteMode mode) {
  msgbase::RewriteTotals totals;
  // Serve must have been called before, as areas_ is null until then.
  config::AreaTable& table = *areas_;
  for (int i = 1; i <= table.count(); ++i) {
    if (RewriteBase(i, mode, totals) || mode == msgbase::RewriteMode::kRepair) {
      // The rewrite has zeroed the reply links, so the area is marked for linking.
      table.needs_linking[i] = true;
    }
  }
  return totals;
}

}  // namespace quasp::test_support
