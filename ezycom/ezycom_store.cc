/*
 * Translates between the general Message and Ezycom's header record, and passes the store's calls
 * on to BaseFiles. Opening a base makes it the current one, and EzycomBase works on whichever base
 * is current, through one header record that reading, writing and appending share. Texts are read
 * through a separate handle kept for one base at a time. The store has that handle closed before
 * it closes, rewrites or recovers bases, so that it does not go on reading a file that was
 * replaced.
 */
#include "ezycom/ezycom_store.h"

#include <algorithm>
#include <tuple>

#include "config/settings.h"
#include "ezycom/base_files.h"
#include "ezycom/bbs_semaphore.h"
#include "ezycom/export_list.h"
#include "ezycom/header_check.h"
#include "ezycom/rewrite_base.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"

namespace quasp::ezycom {

using msgbase::Attributes;
using msgbase::Message;

namespace {

// The bits that have a field of their own in Attributes. The others travel in other_message_flags,
// so reading a header and writing it back keeps them.
constexpr uint8_t kMessageBitsNamed =
    kDeleted | kNetPendingExport | kPrivate | kEchoPendingExport | kLocal;
constexpr uint8_t kNetBitsNamed =
    kKillSent | kSent | kFileAttach | kCrash | kFileRequest | kReceiptRequest;

Attributes AttributesOf(uint8_t msg, uint8_t net) {
  Attributes a;
  a.deleted = (msg & kDeleted) != 0;
  a.net_pending_export = (msg & kNetPendingExport) != 0;
  a.private_ = (msg & kPrivate) != 0;
  a.echo_pending_export = (msg & kEchoPendingExport) != 0;
  a.local = (msg & kLocal) != 0;
  a.other_message_flags = static_cast<uint8_t>(msg & ~kMessageBitsNamed);
  a.kill_sent = (net & kKillSent) != 0;
  a.sent = (net & kSent) != 0;
  a.file_attach = (net & kFileAttach) != 0;
  a.crash = (net & kCrash) != 0;
  a.file_request = (net & kFileRequest) != 0;
  a.receipt_request = (net & kReceiptRequest) != 0;
  a.other_net_flags = static_cast<uint8_t>(net & ~kNetBitsNamed);
  return a;
}

// The carried bits are masked again so that a named flag follows its own field alone: with
// `deleted` false, a kDeleted bit in other_message_flags is not written.
uint8_t MessageBits(const Attributes& a) {
  uint8_t bits = static_cast<uint8_t>(a.other_message_flags & ~kMessageBitsNamed);
  if (a.deleted) bits |= kDeleted;
  if (a.net_pending_export) bits |= kNetPendingExport;
  if (a.private_) bits |= kPrivate;
  if (a.echo_pending_export) bits |= kEchoPendingExport;
  if (a.local) bits |= kLocal;
  return bits;
}

uint8_t NetBits(const Attributes& a) {
  uint8_t bits = static_cast<uint8_t>(a.other_net_flags & ~kNetBitsNamed);
  if (a.kill_sent) bits |= kKillSent;
  if (a.sent) bits |= kSent;
  if (a.file_attach) bits |= kFileAttach;
  if (a.crash) bits |= kCrash;
  if (a.file_request) bits |= kFileRequest;
  if (a.receipt_request) bits |= kReceiptRequest;
  return bits;
}

// An unchanged text leaves the field's bytes as they are, so what lies behind the text in a stored
// record survives a rewrite.
void PutName(const std::string& text, std::string& field, size_t written) {
  if (frame::LengthFieldText(field) == text) return;
  frame::PutLengthField(text, field.data(), written);
}

}  // namespace

// Besides the decoded fields, the message keeps the whole encoded record in `stored`. Its size
// later tells FromMessage that there is a record to start from. `text_length` is the length of the
// base's text file, needed only to find the faults.
void ToMessage(const MessageHeader& h, int64_t text_length, Message& m) {
  m.prev_reply = h.PrevReply;
  m.next_reply = h.NextReply;
  m.dest = {h.DestZone, h.DestNet, h.DestNode, h.DestPoint};
  m.orig = {h.OrigZone, h.OrigNet, h.OrigNode, h.OrigPoint};
  m.cost = h.Cost;
  m.attributes = AttributesOf(h.MsgAttr, h.NetAttr);
  m.post_date = h.PostDate;
  m.recv_date = h.RecvDate;
  m.who_to.assign(frame::LengthFieldText(h.WhoTo));
  m.who_from.assign(frame::LengthFieldText(h.WhoFrom));
  m.subject.assign(frame::LengthFieldText(h.Subject));
  m.text_start = h.TextStart;
  m.text_length = h.TextLength;
  m.faults = FatalFaults(h, text_length);
  m.stored.resize(kHeaderSize);
  EncodeHeader(h, std::span<char, kHeaderSize>(m.stored.data(), kHeaderSize));
}

// A message with a stored record starts from that record, so whatever Message has no field for is
// kept. One without is built as a new record in the room of `h`.
void FromMessage(const Message& m, MessageHeader& h) {
  const bool rewritten = m.stored.size() == kHeaderSize;
  if (rewritten) {
    DecodeHeaderInto(std::span<const char, kHeaderSize>(m.stored.data(), kHeaderSize), h);
  } else {
    // Over the room of the record handled last (no allocation per message
    // tossed): every field is set below but the extended attributes, and
    // the name fields are written whole, so nothing of that record's
    // padding stays in them. The subject's last byte, which no writer sets,
    // is carried.
    const char carried = h.Subject.size() == kSubjectFieldSize ? h.Subject.back() : '\0';
    h.ExtAttr = 0;
    h.WhoTo.resize(kNameFieldSize);
    h.WhoFrom.resize(kNameFieldSize);
    h.Subject.resize(kSubjectFieldSize);
    h.Subject.back() = carried;
  }
  h.PrevReply = m.prev_reply;
  h.NextReply = m.next_reply;
  h.TextStart = m.text_start;
  h.TextLength = m.text_length;
  h.DestZone = m.dest.zone;
  h.DestNet = m.dest.net;
  h.DestNode = m.dest.node;
  h.DestPoint = m.dest.point;
  h.OrigZone = m.orig.zone;
  h.OrigNet = m.orig.net;
  h.OrigNode = m.orig.node;
  h.OrigPoint = m.orig.point;
  h.Cost = m.cost;
  h.MsgAttr = MessageBits(m.attributes);
  h.NetAttr = NetBits(m.attributes);
  h.PostDate = m.post_date;
  h.RecvDate = m.recv_date;
  if (!rewritten) {
    frame::PutLengthField(m.who_to, h.WhoTo.data(), kNameFieldSize);
    frame::PutLengthField(m.who_from, h.WhoFrom.data(), kNameFieldSize);
    frame::PutLengthField(m.subject, h.Subject.data(), kWrittenSubjectSize);
    return;
  }
  // PutLengthField gets a bare pointer and a size, so each field must have its full size before a
  // name is put into it.
  h.WhoTo.resize(kNameFieldSize);
  h.WhoFrom.resize(kNameFieldSize);
  h.Subject.resize(kSubjectFieldSize);
  PutName(m.who_to, h.WhoTo, kNameFieldSize);
  PutName(m.who_from, h.WhoFrom, kNameFieldSize);
  PutName(m.subject, h.Subject, kWrittenSubjectSize);
}

// The open base.

int EzycomBase::number() const { return files_.CurrentBaseNumber(); }

int32_t EzycomBase::Count() { return files_.MessageCount(); }

// The result is the one message this object holds: the next Read overwrites it, so a caller that
// needs two at once must copy. The shared current header changes too.
Message& EzycomBase::Read(int32_t k) {
  files_.ReadHeader(k);
  ToMessage(files_.CurrentHeader(), static_cast<int64_t>(files_.TextFile().Length()), read_);
  return read_;
}

// WriteHeader is given only the record number, so the current header must be filled first.
void EzycomBase::Write(int32_t k, const Message& m) {
  FromMessage(m, files_.CurrentHeader());
  files_.WriteHeader(k);
}

// The view points into `room`, so it holds only until the caller changes or frees that string. A
// text that runs past the end of the file is cut: start 100 and length 50 in a file of 120 bytes
// give 20 bytes. A negative start, or a length of zero or less, gives an empty view.
std::string_view EzycomBase::ReadText(const Message& m, std::string* room) {
  if (m.text_start < 0 || m.text_length <= 0) return {};
  const int n = files_.CurrentBaseNumber();
  // What the base's own handle still holds reaches the file first.
  files_.TextFile().Flush();
  // The handle stays open from one message to the next and is opened again only when the current
  // base has changed or Forget closed it.
  if (reader_base_ != n || !reader_.IsOpen()) {
    reader_.Close();
    reader_.Open(TextFileName(files_.msgbase(), n), platform::BinaryFile::Mode::kRead);
    reader_base_ = n;
  }
  const uint64_t start = static_cast<uint64_t>(m.text_start);
  uint64_t length = reader_.Length();
  // The length on disk is asked for only when the text seems to run past the known end, as the
  // file may have grown since this handle was opened.
  if (start + static_cast<uint64_t>(m.text_length) > length) length = reader_.LengthOnDisk();
  // Must come before the subtraction below: the lengths are unsigned, so a start past the end
  // would wrap round to a huge value.
  if (start >= length) return {};
  const size_t wanted =
      static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(m.text_length), length - start));
  // The room grows but never shrinks, so it may be longer than the text; the returned view carries
  // the real length.
  if (room->size() < wanted) room->resize(wanted);
  reader_.Seek(start);
  return std::string_view(room->data(), reader_.Read(room->data(), wanted));
}

msgbase::BaseMark EzycomBase::Mark() {
  return {files_.CurrentBaseNumber(), files_.MessageCount(),
          static_cast<uint32_t>(files_.TextFile().Length())};
}

// Queued messages go first, since they still have to reach the two files. The text is flushed
// before the headers, so that this flush does not put out a header ahead of the text it points to.
void EzycomBase::Flush() {
  files_.WriteQueuedMessages();
  files_.TextFile().Flush();
  files_.HeaderFile().Flush();
}

void EzycomBase::Sync() { files_.SyncCurrentBase(); }

// The number -1 matches no base, so the next ReadText opens the text file anew.
void EzycomBase::Forget() {
  reader_.Close();
  reader_base_ = -1;
}

// The store.

EzycomStore::~EzycomStore() { base_.Forget(); }

// Each call returns the same object, so a reference from an earlier call now works on base `n` as
// well.
msgbase::MessageBase& EzycomStore::Open(int n) {
  files_.OpenBase(n);
  return base_;
}

void EzycomStore::Serve(const config::Settings& settings, config::AreaTable& areas) {
  files_.Serve(settings, areas);
}

bool EzycomStore::Exists(int n) {
  return platform::PathExists(HeaderFileName(files_.msgbase(), n));
}

// The base exists only when both files do, whereas Exists looks at the header file alone. The
// division drops an incomplete record at the end.
msgbase::BaseSize EzycomStore::SizeOf(int n) {
  const platform::FileStamp headers = platform::StampOf(HeaderFileName(files_.msgbase(), n));
  const platform::FileStamp texts = platform::StampOf(TextFileName(files_.msgbase(), n));
  return {headers.exists && texts.exists, static_cast<uint32_t>(headers.size / kHeaderSize),
          texts.size};
}

void EzycomStore::Close() {
  base_.Forget();
  files_.CloseBase();
}

void EzycomStore::Flush() { files_.FlushOpenBases(); }

void EzycomStore::Sync() { files_.SyncOpenBases(); }

void EzycomStore::WriteAfter(platform::BinaryFile* first) { files_.WriteBasesAfter(first); }

// The header travels through the shared current header, which AppendMessage is not given as an
// argument, so it must be filled first; a header read earlier is lost from there.
int32_t EzycomStore::Append(int n, const Message& message,
                            std::initializer_list<std::string_view> text, msgbase::NulCounted nul) {
  FromMessage(message, files_.CurrentHeader());
  return files_.AppendMessage(n, text, nul);
}

void EzycomStore::WatchAppends(std::function<void(const msgbase::BaseMark&)> watcher) {
  files_.WatchAppends(std::move(watcher));
}

void EzycomStore::ResetMarks(const std::vector<msgbase::BaseMark>& already) {
  files_.ResetMarks(already);
}

void EzycomStore::BeginClaims(const std::vector<msgbase::BaseMark>& marks) {
  files_.BeginClaims(marks);
}

void EzycomStore::EndClaims() { files_.EndClaims(); }

int32_t EzycomStore::DropMessagesPastText(int n) { return files_.DropRecordsPastText(n); }

// The qualifier is needed: inside the class the plain name finds this one-argument member instead
// of the free function.
int16_t EzycomStore::ReadLastRead(int n) { return ezycom::ReadLastRead(files_.msgbase(), n); }

void EzycomStore::WriteLastRead(int n, int16_t value) {
  ezycom::WriteLastRead(files_.msgbase(), n, value);
}

void EzycomStore::WriteLastReadDurably(int n, int16_t value) {
  ezycom::WriteLastReadDurably(files_.msgbase(), n, value);
}

// Index i stands for base i + 1, and any nonzero byte is a mark: the bytes 0, 1, 0, 255 mark bases
// 2 and 4. A missing list gives an empty vector, so its size must be checked before indexing.
std::vector<bool> EzycomStore::ReadExportMarks() {
  const std::string list = ReadExportList(files_.msgbase());
  std::vector<bool> marks(list.size());
  for (size_t i = 0; i < list.size(); ++i) marks[i] = list[i] != 0;
  return marks;
}

void EzycomStore::ClearExportMarks(int slots, const std::vector<int>& still_marked) {
  ClearExportList(files_.msgbase(), slots, still_marked);
}

// An existing list is left alone, whatever its length, because clearing it would lose the marks in
// it.
void EzycomStore::PrepareExportMarks(int slots) {
  if (!frame::FileExists(files_.msgbase() + "MSGEXPRT.BBS", platform::kAttrFiles)) {
    ClearExportList(files_.msgbase(), slots);
  }
}

void EzycomStore::InvalidateIndexes() {
  files_.semaphore().Wait();
  InvalidateIndexFiles(files_.msgbase());
}

void EzycomStore::WaitForBbs() { files_.semaphore().Wait(); }

// The text handle is closed first: the rewrite moves new files over the old ones, and an open
// handle would go on reading the old file.
msgbase::RewriteTotals EzycomStore::RewriteAll(msgbase::RewriteMode mode) {
  base_.Forget();
  return RewriteAllBases(files_, mode);
}

namespace {

constexpr int kBaseDirectories = 10;

// The files as DOS lists a directory whose files were written once: oldest
// first, then by name.
std::vector<platform::FoundFile> DirectoryOrder(const std::string& pattern) {
  std::vector<platform::FoundFile> files = frame::FindFiles(pattern, platform::kAttrFiles);
  std::stable_sort(files.begin(), files.end(),
                   [](const platform::FoundFile& a, const platform::FoundFile& b) {
                     return std::tie(a.date, a.time, a.name) < std::tie(b.date, b.time, b.name);
                   });
  return files;
}

}  // namespace

std::vector<msgbase::BaseFile> EzycomStore::ListBaseFiles() {
  frame::StepScope step(4402);
  std::vector<msgbase::BaseFile> files;
  const std::string& msgbase = files_.msgbase();
  for (int d = 1; d <= kBaseDirectories; ++d) {
    const std::string dir = msgbase + "AREA" + std::to_string(d);
    if (!frame::FileExists(dir, platform::kAttrDirectories)) continue;
    // The pattern also takes in names that belong to no base; MSGHXYZ.BBS is listed with base
    // number 0. A rewrite's temporary files end otherwise and stay out.
    for (const platform::FoundFile& file : DirectoryOrder(dir + "\\MSG*.BBS")) {
      const std::string path = dir + "\\" + file.name;
      // Under a Linux-form MSGBASE the operator sees the host path.
      const std::string shown =
          platform::IsHostForm(msgbase) ? platform::HostDirectoryForOthers(dir) + file.name : path;
      files.push_back({path, shown, file.size, BaseNumberOfFile(d, file.name)});
    }
  }
  return files;
}

void EzycomStore::DeleteBaseFile(const std::string& name) { frame::DeleteIfExists(name); }

// Finishing a rewrite may replace the file the text handle has open, so the handle goes first.
void EzycomStore::Recover() {
  base_.Forget();
  FinishInterruptedRewrites(files_);
}

}  // namespace quasp::ezycom
