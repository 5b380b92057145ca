// Ezycom message bases: the 186-byte header record, its files, and the bases
// a run holds open (BaseFiles). Appending, the one way mail is added, keeps
// the order of its writes (text before the header that points at it) in one
// place.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/bbs_semaphore.h"
#include "msgbase/base_store.h"
#include "platform/binary_file.h"

namespace quasp::ezycom {

using msgbase::BaseMark;
using msgbase::NulCounted;

inline constexpr size_t kHeaderSize = 186;
// The name and subject fields of the header: a length byte and the text.
inline constexpr size_t kNameFieldSize = 36;
inline constexpr size_t kSubjectFieldSize = 73;
// What the tosser and the netmail import write of the subject field: its
// first 72 bytes, at most 71 characters; the last byte is left as it is.
inline constexpr size_t kWrittenSubjectSize = 72;
// Where TextStart lies in the record (a queued record's is moved in place).
inline constexpr size_t kTextStartOffset = 4;

// MsgAttr bits.
inline constexpr uint8_t kDeleted = 0x01;
inline constexpr uint8_t kNetPendingExport = 0x02;
inline constexpr uint8_t kPrivate = 0x08;
inline constexpr uint8_t kEchoPendingExport = 0x20;
inline constexpr uint8_t kLocal = 0x40;
// NetAttr bits.
inline constexpr uint8_t kKillSent = 0x01;
inline constexpr uint8_t kSent = 0x02;
inline constexpr uint8_t kFileAttach = 0x04;
inline constexpr uint8_t kCrash = 0x08;
inline constexpr uint8_t kFileRequest = 0x10;
inline constexpr uint8_t kReceiptRequest = 0x20;

struct MessageHeader {
  int16_t PrevReply = 0;
  int16_t NextReply = 0;
  int32_t TextStart = 0;
  int32_t TextLength = 0;
  int16_t DestZone = 0, DestNet = 0, DestNode = 0, DestPoint = 0;
  int16_t OrigZone = 0, OrigNet = 0, OrigNode = 0, OrigPoint = 0;
  int16_t Cost = 0;
  uint8_t MsgAttr = 0;
  uint8_t NetAttr = 0;
  uint8_t ExtAttr = 0;
  uint32_t PostDate = 0;
  uint32_t RecvDate = 0;
  // The three name fields hold the whole 36/36/73 bytes as stored (length
  // byte first, padding after the text), so bytes a writer does not set are
  // carried through. frame::ToLengthField and FromLengthField fill and read them.
  std::string WhoTo = std::string(36, '\0');
  std::string WhoFrom = std::string(36, '\0');
  std::string Subject = std::string(73, '\0');
};

void EncodeHeader(const MessageHeader& header, std::span<char, kHeaderSize> out);
MessageHeader DecodeHeader(std::span<const char, kHeaderSize> bytes);
// The same into `header`, whose strings keep their room: no allocation.
void DecodeHeaderInto(std::span<const char, kHeaderSize> bytes, MessageHeader& header);

// Base directory and file names of base n: MSGBASE + "AREA<d>",
// ...\MSGH<nnn>.BBS, ...\MSGT<nnn>.BBS.
std::string BaseDirectory(const std::string& msgbase, int n);
std::string HeaderFileName(const std::string& msgbase, int n);
std::string TextFileName(const std::string& msgbase, int n);

struct BaseState;
struct AppendState;

// The node's Ezycom bases as one run holds them: the one current base and
// the one current header that every read and write goes through, the files
// of recently used bases kept open behind it, their queued appends, the
// claims of a resumed toss, and this run's side of EZYMSG.NOW.
class BaseFiles {
 public:
  BaseFiles();
  ~BaseFiles();
  BaseFiles(const BaseFiles&) = delete;
  BaseFiles& operator=(const BaseFiles&) = delete;

  // The node's settings and areas, read at each use; served before any.
  void Serve(const config::Settings& settings, config::AreaTable& areas);
  const std::string& msgbase() const;
  const config::Settings& settings() const;
  config::AreaTable& areas();

  BbsSemaphore& semaphore() { return semaphore_; }

  // A point where a rewrite can be interrupted (after each message copied,
  // around the commit and the moves): runs the hook a unit test sets there
  // (empty: none; the hook may replace itself).
  std::function<void()> rewrite_point_hook;
  void RewritePoint() {
    if (rewrite_point_hook) {
      const std::function<void()> hook = rewrite_point_hook;
      hook();
    }
  }
  // The areas whose need of linking this run's rewrites put in LINK.LOG.
  std::vector<bool> linking_saved;

  // The current header.
  MessageHeader& CurrentHeader();
  int CurrentBaseNumber();  // -1 when none is open

  // Makes base n current (nothing happens when it already is); creates its
  // directory and files when missing, last-read word 1 for a new base; leaves
  // the header file after the last whole record and the text file at its end.
  // The files of recently used bases stay open behind the current one, so a
  // toss that writes into many bases in turn opens each only once.
  void OpenBase(int n);
  // Forgets the current base and closes the files of every base kept open,
  // their queued messages written first.
  void CloseBase();
  // Writes every kept base's queued messages (under one hold of EZYMSG.NOW)
  // and hands its other buffered writes to the system.
  void FlushOpenBases();
  // Until called again, every byte written to `first` before a base's bytes
  // reaches the system before them (nullptr: no such file). Within a base the
  // text always goes before the header that points at it.
  void WriteBasesAfter(platform::BinaryFile* first);
  // Makes every kept base's writes durable (fsync of the files written to and
  // of the directories new base files went into), and those of the bases
  // closed since to make room for others, and LASTCOMB.BBS when a new base's
  // word was written; queued messages are written first.
  void SyncOpenBases();
  // The number of whole header records. 32-bit: a base that outgrows the
  // 16-bit message numbers of the format (a DUPES area never packed) must still
  // be appended to at its end, not at a wrapped, negative record number.
  int32_t MessageCount();
  void ReadHeader(int32_t k);
  void WriteHeader(int32_t k);
  // The current base's files, its queued messages written first.
  platform::BinaryFile& HeaderFile();
  platform::BinaryFile& TextFile();

  // Appending. A message appended to the current base is queued, not written:
  // the queue of a base is written by FlushOpenBases, SyncOpenBases,
  // CloseBase, WriteQueuedMessages, a direct use of its files, when its files
  // are closed to make room for another base's, and once its texts pass
  // 256 KB. Each write of queues holds EZYMSG.NOW and first looks where the
  // base's files end: when another program appended to the base since the
  // first message was queued, the queued texts go at the new end of the text
  // file, their records (TextStart moved with them) after its records, never
  // over them. Record numbers returned are those the records get when nobody
  // else appends. Within a base the texts always reach the system before the
  // records that point at them.
  //
  // Where the next queued text goes: the text file's end, after the texts
  // queued.
  uint64_t NextTextStart();
  // Queues `text` (the pieces, then a NUL) and the current header, with
  // TextStart set to the text's place, as the next record. `text_at` is
  // NextTextStart(), or, while no text is queued, a place before the end after
  // which only text without a header lies, to be written over. TextLength is
  // the caller's. Returns the record's number.
  int32_t QueueMessage(std::initializer_list<std::string_view> text, uint64_t text_at);
  // Queues the current header as the next record, as it is: its text is in
  // the text file already.
  int32_t QueueRecord();
  // Writes the current base's queued messages.
  void WriteQueuedMessages();

  // Makes base `n` current and appends a message to it: the pieces of `text`
  // one after another, a NUL, then the current header, with TextStart and
  // TextLength set, as the base's new last record. Both are queued (see
  // QueueMessage): they are written at the ends the base has when the queue
  // is written, after any records another program appended meanwhile, the
  // text before the header. Returns the new record's number.
  //
  // While claims are open (BeginClaims) a message the interrupted run already
  // stored is not appended again: its record number is returned instead.
  int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul);

  // Writes the current base's queued messages and makes its text and header
  // files durable.
  void SyncCurrentBase();

  // Called before the first append to each base after ResetMarks(), with the
  // base as it stands (the tosser records it beside its checkpoint). Empty: no
  // watching.
  void WatchAppends(std::function<void(const BaseMark&)> watcher);
  // Forgets which bases were announced; bases in `already` count as announced.
  void ResetMarks(const std::vector<BaseMark>& already = {});

  // Resuming after an interruption: the records after each mark were written
  // by the interrupted run, in the order its messages come again, with any
  // the BBS appended in between. An append to a marked base first looks for
  // the message among the records after the last one claimed: the same names,
  // subject, date, length and text mean it is stored, and it is claimed
  // instead of written (the BBS's records it passes over stay as they are).
  // The first message not found ends the claims of its base; it and the ones
  // after it are stored, after every record the base holds. Their texts may
  // already lie in the text file without their records (the run was stopped
  // between the two): found in the first stretch after the last claimed text
  // that no record's text covers, each is taken as it is and only its record
  // is written. Text there that is not theirs is written over when nothing
  // follows it, and otherwise left and counted in the log.
  void BeginClaims(const std::vector<BaseMark>& marks);
  void EndClaims();

  // After a restart of the system that may have lost writes not yet synced:
  // the records at the end of base `n` whose text did not reach the disk with
  // them (the text file ends before their text does) are cut off, so that no
  // header points past its text, nor, once new texts are appended, at another
  // message's. Their messages are tossed again from their packets. A base
  // without files is left alone. Returns how many records went.
  int32_t DropRecordsPastText(int n);

 private:
  friend struct BaseState;
  BbsSemaphore semaphore_;
  std::unique_ptr<BaseState> state_;
  std::unique_ptr<AppendState> appends_;
};

int16_t ReadLastRead(const std::string& msgbase, int n);
void WriteLastRead(const std::string& msgbase, int n, int16_t value);
// The same, durable when it returns (LASTCOMB.BBS synced): for a pointer
// that moves with a rewrite, whose record of the move goes next.
void WriteLastReadDurably(const std::string& msgbase, int n, int16_t value);
// Byte offset of base n's last-read word in LASTCOMB.BBS.
int64_t LastReadOffset(int n);
// MSGBASE + "LASTCOMB.BBS".
std::string LastCombName(const std::string& msgbase);

}  // namespace quasp::ezycom
