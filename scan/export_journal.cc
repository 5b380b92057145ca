/*
 * Keeps the journal of a running scan and repairs what a killed one left. While scanning, Prepare,
 * Add and Commit work on one shared record_, in that order for each batch, and WriteRecord is the
 * one way it reaches the file. At the next start NewestJournalRecord picks the record to trust by
 * hash and sequence number, and FinishInterruptedExport compares it with the packet's real length
 * to decide between marking messages and cutting the packet. The journal is deleted last, so a
 * repair that is itself interrupted can simply run again.
 */
#include "scan/export_journal.h"

#include <algorithm>

#include "config/settings.h"
#include "fido/stored_message.h"
#include "frame/console.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::scan {
namespace {

// These 32 bytes are the sequence, start, end, base, message count and temporary-name length. A
// full batch needs 8 + 32 + 1024 * 16 + 1024 = 17448 of a slot's 32768 bytes; the assertion below
// stops a larger batch size from outgrowing the slot.
constexpr size_t kFixedPayload = 4 + 8 + 8 + 4 + 4 + 4;
constexpr size_t kEntrySize = 16;
// A full batch fits its slot with room for any packet name (8.3, or longer).
static_assert(8 + kFixedPayload + kMessagesPerBatch * kEntrySize + 1024 <= kJournalSlotSize);

void PutFixed64(std::string* out, uint64_t v) {
  platform::PutFixed32(out, static_cast<uint32_t>(v));
  platform::PutFixed32(out, static_cast<uint32_t>(v >> 32));
}

uint64_t DecodeFixed64(const char* p) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return platform::DecodeFixed32(p) | static_cast<uint64_t>(platform::DecodeFixed32(p + 4)) << 32;
}

// The header still waits for export and is the message the record names.
bool IsStillPending(const msgbase::Message& header, const JournalEntry& entry) {
  return header.attributes.echo_pending_export && header.text_start == entry.text_start &&
         header.text_length == entry.text_length && header.post_date == entry.post_date;
}

// Marks the record's messages as sent where they still wait; the count marked.
int MarkRecorded(msgbase::BaseStore& bases, const JournalRecord& record) {
  if (record.entries.empty() || !bases.Exists(record.base)) return 0;
  msgbase::MessageBase& base = bases.Open(record.base);
  const int32_t count = base.Count();
  int marked = 0;
  for (const JournalEntry& entry : record.entries) {
    // The base may hold fewer messages now than when the record was written, so a number outside
    // 1..count is skipped, not read.
    if (entry.number < 1 || entry.number > count) continue;
    msgbase::Message& header = base.Read(entry.number);
    if (!IsStillPending(header, entry)) continue;
    header.attributes.MarkEchoSent();
    base.Write(entry.number, header);
    ++marked;
  }
  // On disk before the journal goes: a power cut must not take the marks
  // with the record that would have them written again.
  if (marked > 0) base.Sync();
  return marked;
}

// The netmail file a killed scan recorded as whole gets its name if it has
// none yet, and its message, when it still waits, the mark the scan would
// have written.
void FinishNetmail(msgbase::BaseStore& bases, const std::string& netmail_dir,
                   const NetmailInFlight& netmail) {
  frame::StepScope step(6220);
  // A missing temporary is taken to mean that the file already has its name. A run killed between
  // naming and marking therefore skips this step next time and goes on to the mark.
  if (platform::PathExists(netmail.temporary)) {
    const int32_t number = fido::PublishMessageFile(netmail_dir, netmail.temporary);
    frame::LogAndShow("Netmail file " + std::to_string(number) +
                      " written by the last run is given its name");
  }
  if (!bases.Exists(netmail.base)) return;
  msgbase::MessageBase& base = bases.Open(netmail.base);
  const JournalEntry& e = netmail.entry;
  if (e.number < 1 || e.number > base.Count()) return;
  msgbase::Message& header = base.Read(e.number);
  if (!header.attributes.net_pending_export || header.text_start != e.text_start ||
      header.text_length != e.text_length || header.post_date != e.post_date) {
    return;
  }
  header.attributes.MarkNetSent();
  base.Write(e.number, header);
  base.Sync();
  frame::LogAndShow("Netmail exported by the last run marked as sent");
}

}  // namespace

// The packet name has no length of its own: it is whatever remains of the payload, so it must stay
// last. Two messages, no netmail and "01ABCDEF.PKT" give 32 + 2 * 16 + 12 = 76 payload bytes and a
// slot of 84. A netmail's temporary name must not be empty, since a length of 0 reads back as no
// netmail.
std::string EncodeJournalRecord(const JournalRecord& record) {
  std::string payload;
  payload.reserve(kFixedPayload + record.entries.size() * kEntrySize + record.packet.size());
  platform::PutFixed32(&payload, record.sequence);
  PutFixed64(&payload, record.start);
  PutFixed64(&payload, record.end);
  platform::PutInt32(&payload, record.base);
  platform::PutFixed32(&payload, static_cast<uint32_t>(record.entries.size()));
  const auto put_entry = [&payload](const JournalEntry& e) {
    platform::PutInt32(&payload, e.number);
    platform::PutInt32(&payload, e.text_start);
    platform::PutInt32(&payload, e.text_length);
    platform::PutFixed32(&payload, e.post_date);
  };
  for (const JournalEntry& e : record.entries) put_entry(e);
  if (record.netmail) {
    platform::PutFixed32(&payload, static_cast<uint32_t>(record.netmail->temporary.size()));
    platform::PutInt32(&payload, record.netmail->base);
    put_entry(record.netmail->entry);
    payload += record.netmail->temporary;
  } else {
    platform::PutFixed32(&payload, 0);
  }
  payload += record.packet;
  std::string slot;
  slot.reserve(payload.size() + 8);
  platform::PutFixed32(&slot, static_cast<uint32_t>(payload.size()));
  slot += payload;
  platform::PutFixed32(&slot, platform::Fnv1a32(payload));
  return slot;
}

std::optional<JournalRecord> DecodeJournalRecord(std::string_view slot) {
  if (slot.size() < 8) return std::nullopt;
  const uint32_t length = platform::DecodeFixed32(slot.data());
  // The length is checked before anything is read through it. An unwritten slot of zeros fails
  // here, as 0 is below 32.
  if (length < kFixedPayload || length > slot.size() - 8) return std::nullopt;
  const std::string_view payload = slot.substr(4, length);
  if (platform::DecodeFixed32(slot.data() + 4 + length) != platform::Fnv1a32(payload))
    return std::nullopt;
  const char* p = payload.data();
  JournalRecord record;
  record.sequence = platform::DecodeFixed32(p);
  record.start = DecodeFixed64(p + 4);
  record.end = DecodeFixed64(p + 12);
  record.base = platform::DecodeInt32(p + 20);
  const uint32_t count = platform::DecodeFixed32(p + 24);
  // Dividing avoids the overflow that count * 16 could have. With 76 payload bytes, (76 - 32) / 16
  // = 2, so a count of 3 is refused. Passing also guarantees that the temporary-name length after
  // the entries can be read.
  if (count > (length - kFixedPayload) / kEntrySize) return std::nullopt;
  const auto entry_at = [](const char* q) {
    return JournalEntry{platform::DecodeInt32(q), platform::DecodeInt32(q + 4),
                        platform::DecodeInt32(q + 8), platform::DecodeFixed32(q + 12)};
  };
  p += kFixedPayload - 4;
  for (uint32_t i = 0; i < count; ++i, p += kEntrySize) record.entries.push_back(entry_at(p));
  const uint32_t temporary_length = platform::DecodeFixed32(p);
  p += 4;
  const char* const end = payload.data() + payload.size();
  if (temporary_length != 0) {
    if (static_cast<size_t>(end - p) < 4 + kEntrySize + uint64_t{temporary_length})
      return std::nullopt;
    NetmailInFlight netmail;
    netmail.base = platform::DecodeInt32(p);
    netmail.entry = entry_at(p + 4);
    netmail.temporary = std::string(p + 4 + kEntrySize, temporary_length);
    p += 4 + kEntrySize + temporary_length;
    record.netmail = std::move(netmail);
  }
  record.packet = std::string(p, end);
  // A netmail may be recorded before any packet exists, so an empty packet name is valid only
  // together with one.
  if ((record.packet.empty() && !record.netmail) || record.start > record.end) return std::nullopt;
  return record;
}

std::optional<JournalRecord> NewestJournalRecord(std::string_view bytes) {
  std::optional<JournalRecord> newest;
  for (size_t slot = 0; slot < 2; ++slot) {
    const size_t at = slot * kJournalSlotSize;
    if (at >= bytes.size()) break;
    std::optional<JournalRecord> r = DecodeJournalRecord(bytes.substr(at, kJournalSlotSize));
    // Sequence numbers are compared as a wrapping counter.
    if (r && (!newest || static_cast<int32_t>(r->sequence - newest->sequence) > 0)) {
      // After a wrap, sequence 0 against 4294967295 differs by 1 as a signed number, so 0 is
      // rightly the newer.
      newest = std::move(r);
    }
  }
  return newest;
}

void ExportBatch::Prepare(const std::string& packet, uint64_t length) {
  if (!record_.entries.empty()) return;  // the batch is under way in this packet
  // After a Commit, start already equals the end in the last record, so the next batch in the same
  // packet needs no announcement. Otherwise a record with start = end and no messages is written:
  // announced at 5000 and killed at 7300, the packet is cut back to 5000 and nothing is marked.
  if (announced_ && record_.packet == packet && record_.start == length) return;
  frame::StepScope step(6212);
  record_.packet = packet;
  record_.start = record_.end = length;
  WriteRecord();
  announced_ = true;
}

// One base number serves the whole batch, so the batch must be committed before messages of
// another base are added. entries and headers_ grow together, as Commit pairs them by index.
void ExportBatch::Add(int base, int32_t number, const msgbase::Message& marked) {
  record_.base = base;
  record_.entries.push_back({number, marked.text_start, marked.text_length, marked.post_date});
  headers_.push_back(marked);
}

void ExportBatch::Commit(uint64_t length) {
  if (record_.entries.empty()) return;
  frame::StepScope step(6213);
  record_.end = length;
  WriteRecord();
  // The record is on disk before the first header says "sent".
  step.Next(6214);
  msgbase::MessageBase& base = bases_.Open(record_.base);
  for (size_t i = 0; i < record_.entries.size(); ++i) {
    base.Write(record_.entries[i].number, headers_[i]);
  }
  // A flush is enough here: until WriteRecord or Finish syncs the bases, the record just written
  // can still restore these marks.
  base.Flush();
  record_.start = length;
  record_.entries.clear();
  headers_.clear();
}

void ExportBatch::RecordNetmail(int base, int32_t number, const msgbase::Message& header,
                                const std::string& temporary) {
  // The batch must be empty here. WriteRecord stores all of record_, and messages added since the
  // last Commit would be taken as committed although end has not moved. The netmail then stays in
  // later records until another replaces it or Finish clears it.
  frame::StepScope step(6219);
  record_.netmail = NetmailInFlight{
      base, {number, header.text_start, header.text_length, header.post_date}, temporary};
  WriteRecord();
}

void ExportBatch::Finish() {
  frame::StepScope step(6215);
  if (!file_.IsOpen()) return;
  // The marks on disk before the record that would write them again goes.
  bases_.Sync();
  file_.Close();
  platform::DeleteFile(kExportJournalName);
  announced_ = false;
  record_ = {};
}

void ExportBatch::WriteRecord() {
  // The record written over is given up: what it could mend (the marks of
  // its batch or of its netmail) reaches the disk first.
  bases_.Sync();
  if (!file_.IsOpen()) {
    file_.Open(kExportJournalName, platform::BinaryFile::Mode::kCreate);
    // Syncing the directory makes the new file's name durable too; without it a power cut could
    // lose the journal whole.
    platform::SyncDirectoryOf(kExportJournalName);
  }
  ++record_.sequence;
  // Sequence 1 goes to offset 32768, 2 to offset 0, 3 to 32768 again, so the older record is the
  // one written over.
  file_.Seek((record_.sequence % 2) * kJournalSlotSize);
  file_.Write(EncodeJournalRecord(record_));
  file_.Sync();
}

std::string RecordedNetmailTemporary() {
  if (!platform::PathExists(kExportJournalName)) return "";
  platform::BinaryFile file(kExportJournalName, platform::BinaryFile::Mode::kRead);
  const std::optional<JournalRecord> record = NewestJournalRecord(file.ReadString(file.Length()));
  if (!record || !record->netmail) return "";
  const std::string& name = record->netmail->temporary;
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
  // Call this before FinishInterruptedExport, which deletes the journal.
  return frame::UpperCase(name.substr(name.find_last_of("\\/") + 1));
}

void FinishInterruptedExport(const config::Settings& cfg, msgbase::BaseStore& bases) {
  frame::StepScope step(6216);
  if (!platform::PathExists(kExportJournalName)) return;
  std::optional<JournalRecord> record;
  {
    platform::BinaryFile file(kExportJournalName, platform::BinaryFile::Mode::kRead);
    record = NewestJournalRecord(file.ReadString(file.Length()));
  }
  if (record && !record->packet.empty() && platform::PathExists(record->packet)) {
    step.Next(6217);
    platform::BinaryFile packet(record->packet, platform::BinaryFile::Mode::kReadWrite);
    const uint64_t length = packet.Length();
    // With start 5000 and end 9000: a packet of 9400 bytes has its batch marked and is cut to
    // 9000; one of 7000 is cut to 5000 and its messages stay waiting; one of 5000 or less is left
    // as it is.
    if (length >= record->end) {
      const int marked = MarkRecorded(bases, *record);
      if (marked > 0) {
        frame::LogAndShow("Packet " + record->packet + " holds " + std::to_string(marked) +
                          " msg(s) not yet marked as sent; marked");
      }
      if (length > record->end) {
        frame::LogAndShow("Packet " + record->packet + " cut back to its last exported message");
        packet.Truncate(record->end);
      }
    } else if (length > record->start) {
      frame::LogAndShow("Packet " + record->packet + " cut back to its last exported message");
      packet.Truncate(record->start);
    }
    packet.Sync();  // the cut on disk before the journal that asks for it goes
    packet.Close();
  }
  if (record && record->netmail) FinishNetmail(bases, cfg.netmail, *record->netmail);
  step.Next(6218);
  // Deleted even when no whole record was found. Everything above can be repeated: messages
  // already marked are passed over, and a packet already cut is not cut again.
  platform::DeleteFile(kExportJournalName);
}

}  // namespace quasp::scan
