// What the commands need of the node's message bases, in terms of no base
// format: a message and its attributes, one open base, and the store that
// opens bases by number and keeps recently used ones open. The format's
// files, records and locks are the implementation's (ezycom/ for the BBS's
// bases); a command never sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::platform {
class BinaryFile;
}

namespace quasp::config {
struct Settings;
class AreaTable;
}  // namespace quasp::config

namespace quasp::msgbase {

// A message's flags. Those of the format that have no name here are kept in
// the two `other_` fields, so a header rewritten carries them as it found them.
struct Attributes {
  // Of the message.
  bool deleted = false;
  bool private_ = false;
  bool local = false;
  bool echo_pending_export = false;  // written here, waits for SCAN
  bool net_pending_export = false;   // netmail written here, waits for SCAN
  uint8_t other_message_flags = 0;
  // Of its delivery as netmail.
  bool kill_sent = false;
  bool sent = false;
  bool crash = false;
  bool file_attach = false;
  bool file_request = false;
  bool receipt_request = false;
  uint8_t other_net_flags = 0;

  bool operator==(const Attributes&) const = default;
  // What SCAN leaves of an echomail message it sent: no longer waiting, and
  // of the delivery flags only `sent`.
  void MarkEchoSent();
  // The same of a netmail message: the delivery flags stay.
  void MarkNetSent();
};

struct NodeNumber {
  int16_t zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const NodeNumber&) const = default;
};

// One message's header as a command reads and writes it.
struct Message {
  int16_t prev_reply = 0;  // reply links, message numbers in the base
  int16_t next_reply = 0;
  NodeNumber dest, orig;
  int16_t cost = 0;
  Attributes attributes;
  uint32_t post_date = 0;  // DOS date and time, written / arrived
  uint32_t recv_date = 0;
  std::string who_to, who_from, subject;  // the text, no padding
  // Where the base keeps the text and how long it is as stored: they name
  // the message (with the date) to a scan that resumes, and FIX checks them.
  int32_t text_start = 0;
  int32_t text_length = 0;
  // Set by a read: the header's fatal faults (msgbase/header_check.h), 0 when
  // the message can be read.
  unsigned faults = 0;
  // The header as the base's format held it when it was read, carried to the
  // next write of it so that bytes this type does not hold stay as they
  // were; empty for a new message.
  std::string stored;
};

// Whether the stored text length counts the closing NUL. Imported netmail
// counts it, tossed echomail does not.
enum class NulCounted { kNo, kYes };

// A base as it stood before a run first wrote to it after a checkpoint.
struct BaseMark {
  int base = 0;
  int32_t count = 0;         // messages
  uint32_t text_length = 0;  // bytes of text
};

// A base's size on disk, without opening it.
struct BaseSize {
  bool exists = false;       // both of its files, where it has two
  uint32_t count = 0;        // whole headers
  uint64_t text_length = 0;  // bytes of text
};

// One file of the store's bases, for the operator.
struct BaseFile {
  std::string name;   // as the store names it (for DeleteBaseFile)
  std::string shown;  // as the operator is shown it
  uint64_t size = 0;
  int base = 0;  // the base it belongs to, 0 for none
};

enum class RewriteMode { kRepair, kPack };

// The run totals of a FIX or a PACK.
struct RewriteTotals {
  int32_t before = 0;  // messages of every base as found
  int32_t after = 0;   // messages of every base afterwards
};

// The base opened last; valid until the store opens another or closes.
class MessageBase {
 public:
  virtual ~MessageBase() = default;
  virtual int number() const = 0;
  // Messages 1..Count(). 32-bit: a base never packed may outgrow 16-bit
  // message numbers and must still be appended to at its end.
  virtual int32_t Count() = 0;
  // Message k's header, into the base's own room (valid until the next read).
  virtual Message& Read(int32_t k) = 0;
  // Rewrites message k's header as `m` (a header read before, changed).
  virtual void Write(int32_t k, const Message& m) = 0;
  // The stored text of `m` (up to its stored length, as far as the base
  // goes), in `room`.
  virtual std::string_view ReadText(const Message& m, std::string* room) = 0;
  // The base as it stands now, for a mark.
  virtual BaseMark Mark() = 0;
  // Hands the base's buffered writes to the system.
  virtual void Flush() = 0;
  // Writes what is queued and makes the base durable.
  virtual void Sync() = 0;
};

class BaseStore {
 public:
  virtual ~BaseStore() = default;

  // The node the store serves: its settings (where the bases live) and its
  // area table (FIX and PACK rewrite each area's base and mark it for
  // linking). Set by the node when it is made, before any command runs;
  // both outlive the store's use.
  virtual void Serve(const config::Settings& settings, config::AreaTable& areas) = 0;

  // Makes base n the open one, created (last-read pointer 1) when missing.
  virtual MessageBase& Open(int n) = 0;
  // Whether base n exists.
  virtual bool Exists(int n) = 0;
  virtual BaseSize SizeOf(int n) = 0;
  // Forgets the open base and closes every base kept open, their queued
  // messages written first.
  virtual void Close() = 0;
  // Writes every kept base's queued messages and hands its writes to the system.
  virtual void Flush() = 0;
  // Makes every base written since the last sync durable.
  virtual void Sync() = 0;
  // Until called again, every byte written to `first` reaches the system
  // before any base's (nullptr: no such file).
  virtual void WriteAfter(platform::BinaryFile* first) = 0;

  // Appends `message` with its text (the pieces, then a NUL) to base n,
  // after anything another program appended; returns its number. While
  // claims are open a message the interrupted run stored is claimed, not
  // appended again.
  virtual int32_t Append(int n, const Message& message,
                         std::initializer_list<std::string_view> text, NulCounted nul) = 0;
  // Called before the first append to each base after ResetMarks() with the
  // base as it stands. Empty: no watching.
  virtual void WatchAppends(std::function<void(const BaseMark&)> watcher) = 0;
  // Forgets which bases were announced; bases in `already` count as announced.
  virtual void ResetMarks(const std::vector<BaseMark>& already = {}) = 0;
  // Resuming after an interruption: the messages after each mark were
  // stored by the interrupted run in the order they come again; an append
  // that finds its message there claims it.
  virtual void BeginClaims(const std::vector<BaseMark>& marks) = 0;
  virtual void EndClaims() = 0;
  // After a restart that may have lost unsynced writes: the messages at the
  // end of base n whose text did not reach the disk go. Returns how many.
  virtual int32_t DropMessagesPastText(int n) = 0;

  // Last-read pointers, 1..n; durably: synced when it returns.
  virtual int16_t ReadLastRead(int n) = 0;
  virtual void WriteLastRead(int n, int16_t value) = 0;
  virtual void WriteLastReadDurably(int n, int16_t value) = 0;

  // The export marks: set for the bases that hold mail to send, element
  // n - 1 for base n (a base past the end is not marked).
  virtual std::vector<bool> ReadExportMarks() = 0;
  // All cleared but those of `still_marked` (of `slots` bases): mail that
  // could not go out is looked at again by the next scan.
  virtual void ClearExportMarks(int slots, const std::vector<int>& still_marked = {}) = 0;
  // At start-up: marks that are missing are made, all clear.
  virtual void PrepareExportMarks(int slots) = 0;
  // The indexes the BBS rebuilds, invalidated: message numbers change.
  virtual void InvalidateIndexes() = 0;
  // Returns once the BBS is not writing the bases.
  virtual void WaitForBbs() = 0;

  // FIX (kRepair) and PACK (kPack): every area's base rewritten through a commit.
  virtual RewriteTotals RewriteAll(RewriteMode mode) = 0;
  // Every file of the bases' directories, in the order a listing shows them.
  virtual std::vector<BaseFile> ListBaseFiles() = 0;
  virtual void DeleteBaseFile(const std::string& name) = 0;

  // At start-up, under the run lock: what interrupted rewrites and killed
  // runs left is put right, so no command sees a base half replaced.
  virtual void Recover() = 0;

  // The header a command composes before it appends it (the tosser's, the
  // netmail import's): what one message leaves in it the next keeps.
  Message& Composing() { return composing_; }

 private:
  Message composing_;
};

// Tag (right-trimmed) + ", base #" + base number.
std::string BaseLabel(const config::AreaTable& table, int area_index);

}  // namespace quasp::msgbase
