// SCANNING.QSP, in the working directory: how far the echomail of a scan has
// gone out, so that the headers of exported messages can be marked as sent
// in batches rather than one write each, and a run killed anywhere still
// neither loses a message nor sends one twice.
//
// The messages of an area go into the packet in batches. A batch is
// committed by handing its packet bytes to the system, then writing its
// record (the packet, where the batch begins and ends in it, and the
// messages it holds), then marking their headers as sent. The record of the
// last committed batch also says where the next batch begins; a batch going
// into another packet is announced by a record of its own before its first
// byte. The next run (at start-up, before any packet goes out) reads the
// last record: a packet that reaches the record's end holds the whole batch,
// so its messages are marked as sent if they are not yet, and anything after
// the end (a batch never committed) is cut off; a packet that stops short
// is cut back to the batch's beginning, and its messages are sent again.
//
// Records take turns in two slots, so a record torn while written leaves
// the one before it whole. A slot: the payload's length (32-bit), the
// payload, an FNV-1a hash of the payload. The payload: sequence number, the
// batch's beginning and end (64-bit), the base number, the message count,
// per message its number, text start, text length and date (the last three
// tell a message from another that took its number since), the length of the
// temporary name of a netmail file in flight (0: none) and, when there is
// one, its base, its message as above and that name, then the packet's file
// name.
//
// Before a record is written over the one before it, every "sent" mark
// written so far is made durable, so a record is only ever given up once
// nothing it could mend is left; and a netmail file is recorded once whole,
// before it gets its .MSG name: the next run gives a recorded temporary its
// name, and marks its message as sent, whichever step a kill or a power cut
// stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "msgbase/base_store.h"
#include "platform/binary_file.h"

namespace quasp::scan {

inline constexpr const char* kExportJournalName = "SCANNING.QSP";
inline constexpr size_t kJournalSlotSize = 32768;
// Messages per batch: their records fit one slot. Each batch costs two syncs
// (its packet bytes and its record) before its headers are marked.
inline constexpr size_t kMessagesPerBatch = 1024;

struct JournalEntry {
  int32_t number = 0;
  int32_t text_start = 0;
  int32_t text_length = 0;
  uint32_t post_date = 0;
};

// A netmail message whose *.MSG file is written whole under its temporary
// name, about to get its .MSG name and then its "sent" mark.
struct NetmailInFlight {
  int32_t base = 0;
  JournalEntry entry;
  std::string temporary;  // the N.$$$ in NETMAIL, as the program names it
};

struct JournalRecord {
  uint32_t sequence = 0;
  std::string packet;  // bare name in the working directory ("": none yet)
  uint64_t start = 0;  // the committed batch begins here ...
  uint64_t end = 0;    // ... and ends here, where the next one begins
  int32_t base = 0;
  std::vector<JournalEntry> entries;  // the committed batch's messages
  std::optional<NetmailInFlight> netmail;
};

// One slot's bytes.
std::string EncodeJournalRecord(const JournalRecord& record);
// The record of one slot; nothing when it is torn or empty.
std::optional<JournalRecord> DecodeJournalRecord(std::string_view slot);
// The newer whole record of a journal file's two slots.
std::optional<JournalRecord> NewestJournalRecord(std::string_view bytes);

// The batch of the area being scanned.
class ExportBatch {
 public:
  explicit ExportBatch(msgbase::BaseStore& bases) : bases_(bases) {}
  ExportBatch(const ExportBatch&) = delete;
  ExportBatch& operator=(const ExportBatch&) = delete;

  // Called before a message is appended to `packet` (its length `length`):
  // a batch that begins there is announced unless the last record says so.
  // A batch is committed before messages go to another packet.
  void Prepare(const std::string& packet, uint64_t length);
  // Message `number` of base `base` is in the packet; `marked` is its
  // header as it is to be written.
  void Add(int base, int32_t number, const msgbase::Message& marked);
  bool Full() const { return record_.entries.size() >= kMessagesPerBatch; }
  bool Empty() const { return record_.entries.empty(); }
  // The batch's bytes end at `length` of the packet, which the system
  // already has: records the batch, then marks its headers as sent in its
  // base.
  void Commit(uint64_t length);
  // The netmail message `number` of base `base` (its header `header`) is
  // written whole as `temporary`: recorded before the file gets its name.
  void RecordNetmail(int base, int32_t number, const msgbase::Message& header,
                     const std::string& temporary);
  // Every batch committed: the marks are made durable and the journal is no
  // longer needed.
  void Finish();

 private:
  void WriteRecord();

  msgbase::BaseStore& bases_;
  platform::BinaryFile file_;
  JournalRecord record_;                   // the batch being filled
  bool announced_ = false;                 // the last record says where record_ begins
  std::vector<msgbase::Message> headers_;  // the batch's headers as marked, in order
};

// Puts right what a killed scan left in its journal (see above), then
// deletes it. Nothing happens when there is none.
void FinishInterruptedExport(const config::Settings& cfg, msgbase::BaseStore& bases);

// The bare file name (upper-cased) of the netmail temporary the journal
// records as whole, to be kept by the start-up's clean-up of N.$$$ files;
// "" when there is none.
std::string RecordedNetmailTemporary();

}  // namespace quasp::scan
