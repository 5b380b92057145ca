#include "ezycom/rewrite_base.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "ezycom/base_files.h"
#include "ezycom/bbs_semaphore.h"
#include "ezycom/check_message.h"
#include "ezycom/message_base.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/dos_path.h"
#include "platform/error.h"

namespace quasp::ezycom {

namespace {

using platform::BinaryFile;
using platform::Step;

constexpr size_t kTextChunk = 8192;

// The two files a rewrite writes. Until Commit() they are removed again when
// the rewrite ends early (a full disk), so the old base stays as it was and
// nothing is left behind.
class NewBaseFiles {
 public:
  NewBaseFiles(const std::string& msgbase, int base) : names_(RewriteFilesFor(msgbase, base)) {
    host_header_ = platform::HostPath(names_.header);
    host_text_ = platform::HostPath(names_.text);
    Step(4107);
    header.Open(names_.header, BinaryFile::Mode::kCreateExclusive);
    Step(4108);
    text.Open(names_.text, BinaryFile::Mode::kCreateExclusive);
  }
  ~NewBaseFiles() {
    if (finished_) return;
    // Closed without a word: the error on the way out is the one to report.
    header = BinaryFile();
    text = BinaryFile();
    ::unlink(host_header_.c_str());
    ::unlink(host_text_.c_str());
  }
  NewBaseFiles(const NewBaseFiles&) = delete;
  NewBaseFiles& operator=(const NewBaseFiles&) = delete;

  // Makes both files durable and closes them; they are removed again unless
  // Keep() follows.
  void Complete() {
    Step(4109);
    text.Sync();
    header.Sync();
    text.Close();
    header.Close();
  }
  // They are to be committed: no longer removed however the rewrite ends.
  void Keep() { finished_ = true; }

  BinaryFile header;
  BinaryFile text;

 private:
  RewriteFiles names_;
  std::string host_header_, host_text_;
  bool finished_ = false;
};

int32_t RecordsIn(BinaryFile& header_file) {
  return static_cast<int32_t>(header_file.Length() / kHeaderSize);
}

// Copies the current message's text up to its first NUL, ends it with a NUL
// of its own, and appends its header with the reply links cleared.
void CopyMessage(BaseFiles& files, NewBaseFiles& out) {
  MessageHeader& h = files.CurrentHeader();
  h.PrevReply = 0;
  h.NextReply = 0;
  BinaryFile& old_text = files.TextFile();
  old_text.Seek(static_cast<uint64_t>(h.TextStart));
  int64_t remaining = h.TextLength;
  h.TextStart = static_cast<int32_t>(out.text.Length());
  h.TextLength = 0;
  char chunk[kTextChunk];
  bool nul_found = false;
  do {
    const size_t n =
        remaining < static_cast<int64_t>(kTextChunk) ? static_cast<size_t>(remaining) : kTextChunk;
    const size_t got = old_text.Read(chunk, n);
    remaining -= static_cast<int64_t>(kTextChunk);
    size_t kept = got;
    if (const void* nul = std::memchr(chunk, '\0', got)) {
      kept = static_cast<size_t>(static_cast<const char*>(nul) - chunk);
      nul_found = true;
    }
    h.TextLength += static_cast<int32_t>(kept);
    out.text.Write(chunk, kept);
  } while (!nul_found && remaining >= 1);
  out.text.WriteByte(0);
  h.TextLength += 1;
  char bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  out.header.Write(bytes, sizeof bytes);
}

// The messages a rewrite drops, by their numbers in the old base.
struct DroppedMessages {
  int32_t trimmed = 0;          // messages 1 to `trimmed`, gone to the limit
  std::vector<int32_t> others;  // ascending, each above `trimmed`: deleted or damaged
};

// Last-read pointer `pointer` of the old base in the new numbering: lowered
// by one for each dropped message numbered 1 to `pointer`.
uint16_t MovedLastRead(uint16_t pointer, const DroppedMessages& dropped) {
  // Every dropped message numbered up to the pointer moves it down by one.
  // A dropped message below the pointer shifts the pointer's own message
  // down; one AT the pointer leaves it on the last kept message before it,
  // which the reader had read too: the message after it, unread, stays the
  // first unread one. Pointing at the next kept message instead would mark
  // that message as read (a reader that kills what it has just read leaves
  // its pointer on a deleted message, so this is the common case). With no
  // kept message before it the pointer becomes 0: nothing left was read.
  // At most `pointer` messages are numbered 1 to `pointer`, so the result is
  // never negative; a pointer past the end (readers write count + 1) keeps
  // its distance from the end.
  const int64_t at = pointer;
  int64_t below = std::min<int64_t>(at, dropped.trimmed);
  below +=
      std::upper_bound(dropped.others.begin(), dropped.others.end(), at) - dropped.others.begin();
  return static_cast<uint16_t>(at - below);
}

// The end of the header's text within a text file of `file_length` bytes;
// 0 for a pointer that is no pointer into the file.
int64_t TextEndOf(const MessageHeader& h, uint64_t file_length) {
  if (h.TextStart < 0 || h.TextLength < 0 || static_cast<uint64_t>(h.TextStart) >= file_length) {
    return 0;
  }
  return std::min<int64_t>(int64_t{h.TextStart} + h.TextLength, static_cast<int64_t>(file_length));
}

// The area's need of linking is on disk before its links are cleared for
// good (the commit): a power cut after it must not leave a base without its
// reply links and without the note that LINK should make them again.
void SaveLinkingOf(BaseFiles& files, int area) {
  std::vector<bool>& saved = files.linking_saved;
  const config::AreaTable& table = files.areas();
  if (saved.size() <= static_cast<size_t>(table.count())) saved.resize(table.count() + 1, false);
  if (saved[area]) return;
  msgbase::SaveLinkList(table);
  for (int i = 1; i <= table.count(); ++i) saved[i] = saved[i] || table.needs_linking[i];
}

}  // namespace

RewriteTotals RewriteAllBases(BaseFiles& files, RewriteMode mode) {
  RewriteTotals totals;
  const int areas = files.areas().count();
  if (mode == RewriteMode::kRepair && areas > 0) {
    // Repair rewrites every base: one note for all of them.
    for (int i = 1; i <= areas; ++i) files.areas().needs_linking[i] = true;
    SaveLinkingOf(files, 1);
  }
  for (int i = 1; i <= areas; ++i) {
    msgbase::SetBar(4, msgbase::BarCellsFor(i, areas));
    RewriteBase(files, files.areas().area(i).AreaTag, mode, totals);
  }
  return totals;
}

PackStart SelectPackStart(BaseFiles& files, int32_t first, int32_t count, int16_t msgs_to_keep) {
  frame::StepScope step(4201);
  PackStart start{first, false};
  if (start.first == 0) {
    for (int32_t k = 1; k <= count; ++k) {
      files.ReadHeader(k);
      if (files.CurrentHeader().MsgAttr & kDeleted) {
        start.first = 1;
        start.deleted_found = true;
        break;
      }
    }
  }
  if (msgs_to_keep != 0 && msgs_to_keep < count) start.first = count - msgs_to_keep + 1;
  return start;
}

void RewriteBase(BaseFiles& files, std::string_view tag, RewriteMode mode, RewriteTotals& totals) {
  frame::StepScope step(4101);
  const int area = files.areas().Find(tag);
  if (area == 0) return;
  const int base = files.areas().area(area).BaseNumber;

  step.Next(4102);
  files.CloseBase();
  files.semaphore().Wait();
  if (FinishInterruptedRewrite(files, base)) files.areas().needs_linking[area] = true;
  files.OpenBase(base);
  int32_t count = files.MessageCount();
  const uint64_t old_header_length = files.HeaderFile().Length();
  const uint64_t old_text_length = files.TextFile().Length();
  msgbase::ShowCount(count);
  totals.before += count;
  msgbase::ShowAreaTag(tag);

  int32_t first = mode == RewriteMode::kRepair ? 1 : 0;
  bool deleted_found = false;
  bool damaged = false;
  if (files.HeaderFile().Length() % kHeaderSize != 0) {
    first = 1;
    frame::LogAndShow(msgbase::BaseLabel(files.areas(), area) + ", header file size incorrect.");
  }
  if (mode == RewriteMode::kPack) {
    const PackStart start =
        SelectPackStart(files, first, count, files.areas().area(area).MsgsToKeep);
    first = start.first;
    deleted_found = start.deleted_found;
  }

  if (first != 0) {
    step.Next(4103);
    files.areas().needs_linking[area] = true;
    DroppedMessages dropped{first - 1, {}};
    std::string note;
    NewBaseFiles out(files.msgbase(), base);
    // Where the last text the headers point at ends: text after it belongs to
    // no message (a header lost to a damaged disk), and the rewrite drops it.
    int64_t texts_end = 0;
    for (int32_t k = first; k <= count; ++k) {
      step.Next(4104);
      msgbase::SetBar(3, msgbase::BarCellsFor(k, count));
      files.ReadHeader(k);
      texts_end = std::max(texts_end, TextEndOf(files.CurrentHeader(), old_text_length));
      const CheckResult result = CheckMessage(files, area);
      if (result == CheckResult::kFatal) damaged = true;
      if (result == CheckResult::kSound || result == CheckResult::kFaulty) {
        step.Next(4105);
        CopyMessage(files, out);
      } else {
        dropped.others.push_back(k);
      }
      files.RewritePoint();
    }

    step.Next(4106);
    msgbase::ShowCount(RecordsIn(out.header));
    files.CloseBase();
    out.Complete();
    SaveLinkingOf(files, area);
    {
      // From the look at the base to the moves of its files, no program
      // that honours EZYMSG.NOW writes to the base.
      BbsSemaphoreHold hold(files.semaphore(), BbsSemaphoreHold::Durability::kSynced);
      // A message the BBS added while the copy was made must not be
      // replaced away: such a base is left for the next run.
      if (BaseChangedSince(files.msgbase(), base, old_header_length, old_text_length)) {
        frame::LogAndShow(msgbase::BaseLabel(files.areas(), area) +
                          ", changed by another program meanwhile; left as it is.");
        msgbase::SetBar(3, 0);
        totals.after += count;
        return;
      }
      out.Keep();
      // The pointer is read as late as it can be, in the numbering of the
      // base still in place: a user who went on reading while the copy was
      // made keeps what they read. The word is taken as the BBS keeps it,
      // 0 to 65535. It is written with the commit and only when it moves,
      // so a rewrite that drops nothing up to it never touches the BBS's
      // file.
      const uint16_t old_lrp = static_cast<uint16_t>(ReadLastRead(files.msgbase(), base));
      const uint16_t new_lrp = MovedLastRead(old_lrp, dropped);
      const bool moved = new_lrp != old_lrp;
      if (moved) {
        note = ", LRP " + frame::LongText(old_lrp) + " -> " + frame::LongText(new_lrp);
      }
      CommitRewrite(files, base,
                    moved ? std::optional<PointerMove>({old_lrp, new_lrp}) : std::nullopt,
                    BaseLengths{old_header_length, old_text_length});
    }

    step.Next(4114);
    files.OpenBase(base);
    const int32_t old_count = count;
    count = files.MessageCount();

    if (deleted_found) note += " (deld msgs)";
    if (damaged) note += " (dmgd base)";
    if (count != old_count) {
      frame::LogAndShow("Packed " + std::string(tag) + ", " + frame::LongText(old_count) + " -> " +
                        frame::LongText(count) + " msg(s)" + note);
    }
    // The NUL a tosser writes after the last text is no lost text.
    const int64_t headerless = static_cast<int64_t>(old_text_length) - texts_end;
    if (mode == RewriteMode::kRepair && headerless > 1) {
      frame::LogAndShow(msgbase::BaseLabel(files.areas(), area) + ", " +
                        std::to_string(headerless) + " byte(s) of text without a header dropped.");
    }
    msgbase::SetBar(3, 0);
  }

  step.Next(4115);
  files.CloseBase();
  totals.after += count;
}

}  // namespace quasp::ezycom
