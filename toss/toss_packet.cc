// Tossing one packet. The order of writes keeps the resume promise: a
// message's dupe key reaches its file before the message is stored, and the
// base and the dupe database are flushed before a checkpoint position passes
// their messages. A run killed anywhere therefore tosses every message into
// its area or, when it is read again after the last checkpoint, into DUPES,
// and never twice into its own area.
#include "toss/toss_packet.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "config/area_table.h"
#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "frame/program.h"
#include "msgbase/message_base.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "toss/find_area.h"
#include "toss/text_buffer.h"

namespace quasp::toss {

using frame::Step;
using fido::ArrivalDate;
using fido::DecodePackedHeader;
using fido::DecodePacketHeader;
using fido::EncodeStoredHeader;
using fido::kPackedHeaderSize;
using fido::kPacketHeaderSize;
using fido::kStoredHeaderSize;
using fido::NewMessageFile;
using fido::Numbering;
using fido::PackedMessageHeader;
using fido::PacketHeader;
using fido::ParseFidoDate;
using fido::SourceAddressText;
using fido::StoredMessageHeader;
using platform::BinaryFile;

namespace {

constexpr const char* kResumeFileName = "RESUME.QSP";
constexpr size_t kResumeNameSize = 12;
constexpr int kCheckpointEvery = 50;
constexpr size_t kSampleSize = 200;
// FTS-0001 field sizes: what is kept of the strings of a packed message.
constexpr size_t kNameKeep = 36;
constexpr size_t kSubjectKeep = 72;
// Private, crash, file attached, bit 10, return receipt request, is return
// receipt, audit request.
constexpr uint16_t kPackedNetmailAttributes = 0x7413;
constexpr size_t kNetmailPiece = 512;

enum class Ending { kMarker, kUnexpectedEnd, kBadType, kDamaged };


struct Packet {
  std::string name;
  BinaryFile file;
  PacketHeader header;    // as read from the file
  uint64_t length = 0;
  int32_t messages = 0;   // echomail stored, new and duplicate
  int32_t dupes = 0;
  int checkpoint = 0;
  uint16_t type = 0;      // message type last read
  std::string damage;     // why the packet is damaged, for kDamaged
  double start_seconds = 0;
};

// One packed message as read: its header, its strings as kept, the first 200
// bytes of its text, and the time it was read (the clock is read once).
struct Incoming {
  PackedMessageHeader packed;
  std::string to, from, subject, sample;
  platform::LocalTime now{};
};

double SecondsOfDay() {
  platform::LocalTime t = platform::Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

int Cells(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  double cells = std::nearbyint(50.0 * static_cast<double>(done) / static_cast<double>(total));
  return cells > 50 ? 50 : static_cast<int>(cells);
}

// Test hook: QUASP_TEST_KILL_AT_MESSAGE=N kills the process with SIGKILL just
// before the Nth echomail message of the run is stored, so the tests can
// interrupt a toss at an exact point.
int KillAtMessage() {
  static const int at = [] {
    const char* v = std::getenv("QUASP_TEST_KILL_AT_MESSAGE");
    return v ? std::atoi(v) : 0;
  }();
  return at;
}

// One string of a packed message, read up to its NUL; only its first `keep`
// bytes are kept. False when the file ends before the NUL.
bool ReadKept(BinaryFile& file, size_t keep, std::string* kept) {
  kept->clear();
  for (int c = file.ReadByte();; c = file.ReadByte()) {
    if (c < 0) return false;
    if (c == 0) return true;
    if (kept->size() < keep) kept->push_back(static_cast<char>(c));
  }
}

// The first 200 bytes of the message's own text; where its NUL comes first
// the sample ends there and is filled up with NUL bytes, as at the end of the
// file, so it never takes in the next message's header.
std::string ReadSample(BinaryFile& file) {
  uint64_t at = file.Position();
  std::string sample = file.ReadString(kSampleSize);
  size_t nul = sample.find('\0');
  if (nul != std::string::npos) sample.replace(nul, kSampleSize - nul, kSampleSize - nul, '\0');
  file.Seek(at);
  return sample;
}

void WriteResume(const std::string& name, uint64_t position_from_0) {
  BinaryFile resume(kResumeFileName, BinaryFile::Mode::kReadWrite);
  resume.Seek(0);
  // One write of all 16 bytes, so a torn checkpoint cannot pair a new name
  // with an old position.
  resume.Write(EncodeResume(name, static_cast<int32_t>(position_from_0 + 1)));
  resume.Close();
}

// Everything tossed so far reaches the files before the checkpoint says so.
// The headers of the bases are still buffered; every dupe key was written
// through before its message. This is what a killed run needs: the system
// keeps what was written. Making it durable against a power failure here
// too would cost a disk flush every 50 messages; that is done once a packet
// is finished, before the packet goes.
void WriteCheckpoint(Packet& p) {
  frame::StepScope step(5210);
  msgbase::FlushOpenBases();
  WriteResume(p.name, p.file.Position());
}

// Before a packet is deleted its messages and the dupe keys are made
// durable (the netmail written from it is synced as each file is closed):
// the packet is the only other copy of its mail.
void SyncTossedMail() {
  frame::StepScope step(5215);
  dupes::FlushDupeDatabase();
  msgbase::SyncOpenBases();
}

std::string StartPacket(Packet& p) {
  frame::StepScope step(5201);
  const std::string path = config::Cfg().temp + p.name;
  p.file.Open(path, BinaryFile::Mode::kRead);
  p.length = p.file.Length();
  TossTotals& totals = Totals();
  totals.bytes_begun += static_cast<int64_t>(p.length);
  msgbase::SetBar(4, Cells(totals.bytes_begun, totals.total_bytes));
  msgbase::SetBar(3, 0);

  step.Next(5202);
  char header[kPacketHeaderSize];
  p.file.ReadZeroFill(header, sizeof header);
  p.header = DecodePacketHeader(header);

  step.Next(5203);
  std::string label = "Processing";
  BinaryFile resume(kResumeFileName, BinaryFile::Mode::kReadWrite);
  char stored[kResumeSize];
  resume.ReadZeroFill(stored, sizeof stored);
  resume.Close();
  if (std::string_view(stored, kResumeNameSize) == frame::PadBlanks(p.name, kResumeNameSize)) {
    label = "Resuming";
    p.file.Seek(static_cast<uint64_t>(platform::DecodeInt32(stored + kResumeNameSize)) - 1);
  } else {
    WriteResume(p.name, kPacketHeaderSize);
  }
  return label;
}

// A packet's sender is the uplink of the areas it brings, and the address it
// was sent to the local address of those areas.
AreaOrigin OriginOf(const PacketHeader& h) {
  AreaOrigin origin;
  origin.uplink = {h.orig_zone, h.orig_net, h.orig_node, h.orig_point, {}};
  origin.local = {h.dest_zone, h.dest_net, h.dest_node, h.dest_point, {}};
  return origin;
}

void UpdateStats(int base, bool is_new, const platform::LocalTime& now) {
  std::vector<msgbase::StatsRecord>& stats = msgbase::AreaStats();
  if (base < 0 || base >= static_cast<int>(stats.size())) return;
  msgbase::StatsRecord& s = stats[base];
  s.toss_day = static_cast<int16_t>(now.day);
  s.toss_month = static_cast<int16_t>(now.month);
  s.toss_year = static_cast<int16_t>(now.year);
  // The counts are 32-bit on disk: they stop at their limit.
  int32_t& count = is_new ? s.toss_count : s.dupe_count;
  if (count < INT32_MAX) count += 1;
}

void StorePersonalCopy(Packet& p, uint64_t store_at, const std::string& to,
                       const std::string& from, const std::string& tag) {
  const config::Settings& cfg = config::Cfg();
  if (cfg.personal_names.find("|" + frame::UpperCase(to) + "|") == std::string::npos) return;
  frame::StepScope step(5207);
  p.file.Seek(store_at);
  frame::LogAndShow("Msg from " + from + " to " + to + " in " + tag);
  int personal = FindArea("PERSONAL", config::AreaKind::kSpecial, OriginOf(p.header));
  // The message is in its own area; only the copy finds no room.
  if (personal == 0) return;
  std::string prefix = cfg.use_area_kludge ? "AREA:" + tag + "\r"
                                           : "\r * Originally in " + tag + "\r\r";
  StoreTossedMessage(personal, prefix, p.file, store_at);
}

// Packed netmail goes out unchanged as the next stored message file; it is
// not dupe-checked and not counted. The packet file is left after its NUL.
// A text cut off by the end of the packet is no message: the file begun is
// removed again and false returned.
bool WritePackedNetmail(const Incoming& m, BinaryFile& packet) {
  const PackedMessageHeader& packed = m.packed;
  frame::LogAndShow("Packed netmail from " + m.from + " to " + m.to);
  StoredMessageHeader stored;
  stored.from_name = m.from;
  stored.to_name = m.to;
  stored.subject = m.subject;
  stored.date = packed.date;
  stored.dest_node = packed.dest_node;
  stored.orig_node = packed.orig_node;
  stored.orig_net = packed.orig_net;
  stored.dest_net = packed.dest_net;
  stored.attribute = packed.attribute & kPackedNetmailAttributes;

  frame::StepScope step(5209);
  NewMessageFile message(config::Cfg().netmail, Numbering::kTosser);
  BinaryFile& out = message.file();
  char header[kStoredHeaderSize];
  EncodeStoredHeader(stored, header);
  out.Write(header, sizeof header);
  uint64_t text_at = packet.Position();
  char piece[kNetmailPiece];
  bool ended = false;
  while (!ended) {
    size_t n = packet.Read(piece, sizeof piece);
    if (n == 0) break;
    const char* nul = static_cast<const char*>(std::memchr(piece, '\0', n));
    if (nul != nullptr) {
      n = static_cast<size_t>(nul - piece) + 1;
      ended = true;
    }
    out.Write(piece, n);
    text_at += n;
  }
  if (!ended) return false;  // the unfinished file goes with `message`
  message.Finish();
  packet.Seek(text_at);
  return true;
}

// One echomail message whose header fields are already in the current
// header; the packet file stands at its text. False when the message makes
// the packet damaged: nothing of it is then stored, counted or dupe-keyed,
// so a later toss of the kept packet takes it as new.
bool TossEchomail(Packet& p, const Incoming& m) {
  frame::StepScope step(5205);
  std::string tag;
  p.damage = CheckAreaLine(m.sample, &tag);
  if (!p.damage.empty()) return false;
  const std::string area_tag = config::NormalTag(tag);
  if (area_tag.empty()) {
    p.damage = "Empty area tag";
    return false;
  }
  if (area_tag.size() > config::kAreaTagWidth) {
    p.damage = "Area tag longer than " + std::to_string(config::kAreaTagWidth) + " characters";
    return false;
  }
  uint64_t text_at = p.file.Position();
  uint64_t store_at = text_at + 5 + tag.size() + 1;  // past "AREA:" + tag + CR

  // The whole text is read before anything is decided, so a message that
  // cannot be stored leaves no trace.
  step.Next(5216);
  int32_t length = LoadText(p.file, store_at);
  if (!TextComplete()) {
    p.damage = "Message text cut short by the end of the file";
    return false;
  }
  if (!TextStorable()) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte message encountered; cannot toss");
    p.damage = "Message of " + std::to_string(length) + " bytes too large to toss";
    return false;
  }

  int area = FindArea(area_tag, config::AreaKind::kEcho, OriginOf(p.header));
  if (area == 0) {
    p.damage = "No free area slot for new area " + area_tag;
    return false;
  }
  std::string key = m.to + m.from + m.subject + m.packed.date + tag;
  platform::PutFixed16(&key, fido::StringHash16(CutMsgidLine(m.sample)));
  bool is_new = dupes::CheckAndAddDupe(key) == dupes::DupeCheck::kNew;
  int dupes = 0;
  if (!is_new) {
    dupes = FindArea("DUPES", config::AreaKind::kSpecial, OriginOf(p.header));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  }

  config::AreaTable& table = config::Areas();
  UpdateStats(table.area(area).BaseNumber, is_new, m.now);
  TossTotals& totals = Totals();
  if (is_new) {
    table.tossed[area] += 1;
    totals.tossed += 1;
    msgbase::ShowCount(totals.tossed);
  } else {
    totals.dupes += 1;
    p.dupes += 1;
    msgbase::ShowSecondCount(totals.dupes);
  }
  p.messages += 1;
  msgbase::ShowAreaTag(area_tag);
  if (totals.tossed + totals.dupes == KillAtMessage()) std::raise(SIGKILL);

  step.Next(5206);
  p.file.Seek(TextEnd());
  if (is_new) {
    StoreLoadedText(area, "");
    StorePersonalCopy(p, store_at, m.to, m.from, tag);
  } else {
    StoreLoadedText(dupes, "\r * Dupe in " + tag + "\r\r");
  }
  p.file.Seek(TextEnd());
  return true;
}

Ending MessageLoop(Packet& p) {
  frame::StepScope step;
  msgbase::MessageHeader& h = msgbase::CurrentHeader();
  while (true) {
    if (++p.checkpoint == kCheckpointEvery) {
      WriteCheckpoint(p);
      p.checkpoint = 0;
    }
    step.Next(5204);
    char raw[kPackedHeaderSize];
    const uint64_t at = p.file.Position();
    p.file.ReadZeroFill(raw, sizeof raw);
    Incoming m;
    m.packed = DecodePackedHeader(raw);
    p.type = m.packed.type;
    if (p.type != 2) return p.type == 0 ? Ending::kMarker : Ending::kBadType;
    // The end marker is two bytes; a message header must be whole.
    if (p.length - at < kPackedHeaderSize) {
      p.damage = "Message header cut short by the end of the file";
      return Ending::kDamaged;
    }
    msgbase::SetBar(3, Cells(p.file.Position(), p.length));

    if (!ReadKept(p.file, kNameKeep, &m.to) || !ReadKept(p.file, kNameKeep, &m.from) ||
        !ReadKept(p.file, kSubjectKeep, &m.subject)) {
      p.damage = "Message header strings cut short by the end of the file";
      return Ending::kDamaged;
    }
    m.now = platform::Now();
    h.WhoTo = frame::ToLengthField(m.to, 36);
    h.WhoFrom = frame::ToLengthField(m.from, 36);
    h.Subject.replace(0, 72, frame::ToLengthField(m.subject, 72));
    h.PostDate = ParseFidoDate(m.packed.date);
    h.RecvDate = ArrivalDate(m.now);
    h.MsgAttr = (m.packed.attribute & 0x0001) ? msgbase::kPrivate : 0;

    m.sample = ReadSample(p.file);
    if (m.sample.compare(0, 5, "AREA:") != 0) {
      step.Next(5208);
      if (!WritePackedNetmail(m, p.file)) {
        p.damage = "Netmail text cut short by the end of the file";
        return Ending::kDamaged;
      }
      continue;
    }
    if (!TossEchomail(p, m)) return Ending::kDamaged;
    if (p.file.Position() >= p.length) return Ending::kUnexpectedEnd;
  }
}

std::string HexWord(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) hex[i] = kDigits[v & 0xF];
  return hex;
}

// A damaged packet stays in TEMP as name.BAD and is not tossed again.
void KeepAsBad(const std::string& name) {
  frame::StepScope step(5212);
  const std::string& temp = config::Cfg().temp;
  std::string bad = name.size() >= 3 ? name.substr(0, name.size() - 3) + "BAD" : name + ".BAD";
  frame::DeleteIfExists(temp + bad);
  frame::CopyFile(temp + name, temp + bad);
  platform::DeleteFile(temp + name);
  frame::LogAndShow("Renamed to " + bad);
  frame::NoteInputLeftForSysop();
}

void FinishPacket(Packet& p, Ending ending) {
  frame::StepScope step(5211);
  double elapsed = SecondsOfDay() - p.start_seconds;
  if (elapsed < 0) elapsed += 24 * 3600.0;  // the packet ran over midnight
  Totals().toss_seconds += static_cast<int32_t>(std::nearbyint(elapsed));
  p.file.Close();
  // The packet goes away below: its messages must be on disk first.
  SyncTossedMail();

  const std::string path = config::Cfg().temp + p.name;
  const std::string after = ", after " + std::to_string(p.messages) + " msg(s) tossed.";
  switch (ending) {
    case Ending::kUnexpectedEnd:
      frame::LogAndShow("? Unexpected end of file" + after);
      platform::DeleteFile(path);
      break;
    case Ending::kBadType:
      frame::LogAndShow("? Unrecognised message header type " + HexWord(p.type) + "h" + after);
      KeepAsBad(p.name);
      break;
    case Ending::kDamaged:
      frame::LogAndShow("? " + p.damage + after);
      KeepAsBad(p.name);
      break;
    case Ending::kMarker:
      platform::DeleteFile(path);
      break;
  }
  step.Next(5213);
  msgbase::SetBar(3, 50);
  if (p.dupes != 0) frame::LogAndShow(std::to_string(p.dupes) + " dupe(s) this packet.");
  frame::DeleteIfExists(kResumeFileName);
}

}  // namespace

TossTotals& Totals() {
  static TossTotals totals;
  return totals;
}

std::string EncodeResume(std::string_view packet_name, int32_t position) {
  std::string bytes = frame::PadBlanks(packet_name, kResumeNameSize);
  platform::PutFixed32(&bytes, static_cast<uint32_t>(position));
  return bytes;
}

std::string CheckAreaLine(std::string_view sample, std::string* tag) {
  size_t cr = sample.find('\r');
  if (cr == std::string_view::npos) return "Damaged AREA line (no end of line)";
  std::string_view found = sample.substr(5, cr - 5);
  for (char c : found) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "Damaged AREA line (control character in tag)";
  }
  *tag = std::string(found);
  return "";
}

std::string CutMsgidLine(std::string_view sample) {
  std::string text(sample);
  size_t start = text.find("\x01" "MSGID: ");
  if (start == std::string::npos) return text;
  size_t cr = text.find('\r', start);
  if (cr == std::string::npos) return text;
  return text.erase(start, cr - start + 1);
}

void TossPacket(const std::string& name) {
  Packet p;
  p.name = name;
  std::string label = StartPacket(p);
  frame::StepScope step(5214);
  frame::LogAndShow(label + " " + name + ", " + std::to_string(p.length) +
                    " bytes, source " + SourceAddressText(p.header));
  p.start_seconds = SecondsOfDay();
  Ending ending = Ending::kDamaged;
  if (p.length < kPacketHeaderSize) {
    p.damage = "Packet header cut short (" + std::to_string(p.length) + " bytes)";
  } else {
    ending = MessageLoop(p);
  }
  FinishPacket(p, ending);
}

}  // namespace quasp::toss
