// Tossing one packet, exactly once whatever instant the run is stopped at.
// A checkpoint hands the bases and the dupe keys to the system and then
// records the position; before a base is first written after it, the base's
// size is recorded beside it. A run that resumes rolls the dupe keys back to
// the checkpoint and reads the messages after it again: each one the
// interrupted run stored is found right after its base's mark and claimed,
// the others are stored now. So no message lands twice, and none lands in
// DUPES only because its key was written before it was. Packed netmail has
// a dupe key too; a netmail file the interrupted run wrote after the
// checkpoint is found again by its bytes.
#include "toss/toss_packet.h"

#include <algorithm>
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
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "toss/find_area.h"
#include "toss/group_commit.h"
#include "toss/netmail_import.h"
#include "toss/resume_point.h"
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
using fido::PackedMessageHeader;
using fido::PacketHeader;
using fido::ParseFidoDate;
using fido::SourceAddressText;
using fido::StoredMessageHeader;
using platform::BinaryFile;

namespace {

constexpr int kCheckpointEvery = 50;
constexpr size_t kSampleSize = 200;
// FTS-0001 field sizes: what is kept of the strings of a packed message.
constexpr size_t kNameKeep = 36;
constexpr size_t kSubjectKeep = 72;
// Private, crash, file attached, bit 10, return receipt request, is return
// receipt, audit request.
constexpr uint16_t kPackedNetmailAttributes = 0x7413;
// What would make a mailer send a local file, or ask for one: file attached
// (the subject names the file), file request and update request. A sender
// can never ask this node for that.
constexpr uint16_t kFileUpdateRequest = 0x8000;
constexpr uint16_t kSendFileAttributes =
    fido::kMsgFileAttached | fido::kMsgFileRequest | kFileUpdateRequest;
// What may follow the end-of-packet marker: NUL bytes, or the ^Z (0x1A) of
// a transfer that filled up its last block.
constexpr char kCtrlZ = 0x1A;
constexpr size_t kTrailPiece = 4096;
constexpr size_t kNetmailPiece = 512;

enum class Ending { kMarker, kUnexpectedEnd, kBadType, kDamaged };

// RESUME.QSP lives as long as the process: the bases are ordered after it,
// and a run ended by an error still flushes them as it exits, the marks
// first. Were it gone, they would be written without their marks.
ResumeFile& TheResumeFile() {
  static ResumeFile* const file = new ResumeFile;
  return *file;
}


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
  ResumeFile& resume = TheResumeFile();
  // The bases' writes are ordered after RESUME.QSP's while the packet is
  // tossed; the watcher, which knows this packet, goes with it however the
  // toss ends.
  struct Watching {
    explicit Watching(ResumeFile& resume) { msgbase::Store().WriteAfter(&resume.file()); }
    ~Watching() { msgbase::Store().WatchAppends(nullptr); }
  } watching{resume};
  ResumePoint point;      // the newest checkpoint
  bool resumed = false;   // the point was taken by an interrupted run
  std::string dupe_key;   // built afresh for each message in the same room
  std::string personal;   // "|NAME|" of the message's addressee, same room
  std::string netmail;    // a packed netmail's file, same room
};

// One packed message as read: its header, its strings as kept, the first 200
// bytes of its text, and the time of the last checkpoint (the clock is read
// there, not for every message).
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

// The first 200 bytes of the message's own text; where its NUL comes first
// the sample ends there and is filled up with NUL bytes, as at the end of the
// file, so it never takes in the next message's header.
void ReadSample(BinaryFile& file, std::string* sample) {
  uint64_t at = file.Position();
  sample->resize(kSampleSize);
  file.ReadZeroFill(sample->data(), kSampleSize);
  size_t nul = sample->find('\0');
  if (nul != std::string::npos) std::fill(sample->begin() + nul, sample->end(), '\0');
  file.Seek(at);
}

// Everything tossed before `position` reaches the system before the
// checkpoint says so. This is what a killed run needs: the system keeps what
// was written. Making it durable against a power failure here too would cost
// a disk flush every 50 messages; that is done once a packet is finished,
// before the packet goes. A resumed point's claims are all settled by the
// time the next checkpoint comes: the interrupted run stopped before it.
void WriteCheckpoint(Packet& p, uint64_t position) {
  frame::StepScope step(5210);
  msgbase::Store().Flush();
  dupes::HandDupesToSystem();
  p.point.position = position;
  p.point.dupe_serial = dupes::DupeSerial();
  p.point.netmail_number = 0;
  p.resume.WritePoint(p.point);
  p.resumed = false;
  p.checkpoint = 0;
  msgbase::Store().EndClaims();
  msgbase::Store().ResetMarks();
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
  const platform::FileStamp stamp = platform::StampOf(path);
  bool found = false;
  std::optional<ResumePoint> point = ResumeFile::Read(&found);
  if (point && NamesPacket(*point, p.name, stamp) && point->position >= kPacketHeaderSize) {
    // Go on where the interrupted run's last checkpoint was: its dupe keys
    // after it go, its messages after it are claimed where they are stored.
    p.point = *point;
    p.resumed = true;
    dupes::RollBackDupes(p.point.dupe_serial);
    OpenGroup();
    p.resume.Open(ResumeFile::Start::kKeep);
    msgbase::Store().BeginClaims(p.point.marks);
    msgbase::Store().ResetMarks(p.point.marks);
    p.file.Seek(p.point.position);
  } else {
    if (point || found) frame::LogAndShow("Ignoring the resume point of another packet");
    p.point = ResumePoint{};
    p.point.packet = p.name;
    p.point.stamp = stamp;
    OpenGroup();
    p.resume.Open(ResumeFile::Start::kEmpty);
    WriteCheckpoint(p, kPacketHeaderSize);
  }
  // Before a base is first written after a checkpoint, how it stands is
  // recorded beside the checkpoint.
  msgbase::Store().WatchAppends([&p](const msgbase::BaseMark& mark) {
    p.resume.AddMark(p.point, mark);
    NoteGroupBase(mark.base);
  });
  return p.resumed ? "Resuming" : "Processing";
}

// A packet's sender is the uplink of the areas it brings, and the address it
// was sent to the local address of those areas.
// A packet's zones stand in one of two places (a plain FTS-0001 packet has
// only the first, a stone-age one neither, and is then of the node's own
// zone), so an area created from it never gets a zone-0 uplink.
int16_t ZoneOf(int16_t zone, int16_t zone_q) {
  if (zone != 0) return zone;
  if (zone_q != 0) return zone_q;
  const std::vector<fido::Address>& own = config::Addresses();
  return own.empty() ? 0 : own[0].zone;
}

AreaOrigin OriginOf(const PacketHeader& h) {
  AreaOrigin origin;
  origin.uplink = {ZoneOf(h.orig_zone, h.orig_zone_q), h.orig_net, h.orig_node, h.orig_point, {}};
  origin.local = {ZoneOf(h.dest_zone, h.dest_zone_q), h.dest_net, h.dest_node, h.dest_point, {}};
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
  std::string& name = p.personal;
  name.assign(1, '|').append(to).push_back('|');
  frame::MakeUpperCase(name);
  if (cfg.personal_names.find(name) == std::string::npos) return;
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

// A packed netmail's dupe key: the names, the subject and the date as for
// echomail, then the origin and destination net and node of its header
// (zones and points travel in the control lines at the start of its text), a
// NUL, and StringHash16 of its whole text sample: its MSGID names this one
// message, so unlike echomail's it stays in. An echomail key ends in its
// AREA tag, whose last byte is printable, and the two bytes of its text hash;
// a netmail key has the NUL in that place, so it never equals one.
void BuildNetmailKey(const Incoming& m, std::string* key) {
  key->clear();
  key->append(m.to).append(m.from).append(m.subject).append(m.packed.date);
  for (int16_t v : {m.packed.orig_net, m.packed.orig_node, m.packed.dest_net, m.packed.dest_node}) {
    platform::PutFixed16(key, static_cast<uint16_t>(v));
  }
  key->push_back('\0');
  platform::PutFixed16(key, fido::StringHash16(m.sample));
}

// The stored message file of a packed netmail, header and text up to and
// including its NUL, unchanged; the packet file is left after the NUL. False
// when the end of the packet cuts the text off.
bool BuildNetmailFile(Packet& p, const Incoming& m, std::string* bytes) {
  const PackedMessageHeader& packed = m.packed;
  StoredMessageHeader stored;
  stored.from_name = m.from;
  stored.to_name = m.to;
  stored.subject = m.subject;
  stored.date = packed.date;
  stored.dest_node = packed.dest_node;
  stored.orig_node = packed.orig_node;
  stored.orig_net = packed.orig_net;
  stored.dest_net = packed.dest_net;
  stored.attribute = packed.attribute & kPackedNetmailAttributes & ~kSendFileAttributes;
  char header[kStoredHeaderSize];
  EncodeStoredHeader(stored, header);
  bytes->assign(header, sizeof header);

  BinaryFile& packet = p.file;
  uint64_t text_at = packet.Position();
  char piece[kNetmailPiece];
  while (true) {
    size_t n = packet.Read(piece, sizeof piece);
    if (n == 0) return false;
    const char* nul = static_cast<const char*>(std::memchr(piece, '\0', n));
    if (nul != nullptr) {
      n = static_cast<size_t>(nul - piece) + 1;
      bytes->append(piece, n);
      packet.Seek(text_at + n);
      return true;
    }
    bytes->append(piece, n);
    text_at += n;
  }
}

// A netmail seen before goes to DUPES, as a duplicate echomail does, so
// nothing the network sent is dropped unseen. One too large for the text
// buffer cannot be stored there; it was written once already, and is only
// logged. False when DUPES cannot be made.
bool StoreNetmailDupe(Packet& p, uint64_t text_at) {
  frame::StepScope step(5217);
  const int32_t length = LoadText(p.file, text_at);
  p.file.Seek(TextEnd());
  int dupes = 0;
  if (TextStorable()) {
    dupes = FindArea("DUPES", config::AreaKind::kSpecial, OriginOf(p.header));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  }
  TossTotals& totals = Totals();
  totals.dupes += 1;
  p.dupes += 1;
  msgbase::ShowSecondCount(totals.dupes);
  if (dupes == 0) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte dupe netmail encountered; not stored in DUPES");
    return true;
  }
  StoreLoadedText(dupes, "\r * Dupe netmail\r\r");
  p.file.Seek(TextEnd());
  return true;
}

// Packed netmail goes out unchanged as the next stored message file, not
// counted as echomail. Its key is checked against the dupe database as
// echomail's is, so it is written once whatever the packet's history: a
// packet kept as .BAD and renamed back, a packet tossed again after a
// restart, or the same netmail arriving in two packets, none of which a
// checkpoint (one packet under one name and stamp) would know. The key is
// taken after the last checkpoint, so a resumed run, which rolls the keys
// back to it, meets the message as new again: the file the interrupted run
// may have written is then found by its bytes, whatever number it got. False
// when the message makes the packet damaged.
bool TossNetmail(Packet& p, const Incoming& m, uint64_t message_at) {
  frame::LogAndShow("Packed netmail from " + m.from + " to " + m.to);
  frame::StepScope step(5209);
  const uint64_t text_at = p.file.Position();
  std::string& bytes = p.netmail;
  if (!BuildNetmailFile(p, m, &bytes)) {
    p.damage = "Netmail text cut short by the end of the file";
    return false;
  }
  if (p.resumed && message_at == p.point.position && p.point.netmail_number != 0) {
    // A point of an earlier version, taken at this netmail's start: counted
    // from here, as that run counted.
    p.checkpoint = 0;
  }
  BuildNetmailKey(m, &p.dupe_key);
  if (dupes::CheckAndAddDupe(p.dupe_key) == dupes::DupeCheck::kDuplicate) {
    return StoreNetmailDupe(p, text_at);
  }
  // The bits are gone from every netmail file written (BuildNetmailFile).
  // On netmail for the node they only said that a file came with it; on
  // netmail in transit they would have this node's mailer send a file of the
  // node, or fetch one, for a stranger: the sysop hears of that.
  if ((m.packed.attribute & kSendFileAttributes) != 0 &&
      MatchOwnAddress(m.packed.dest_net, m.packed.dest_node, 0) < 0) {
    frame::LogAndShow("? File attach/request cleared on netmail in transit to " +
                      std::to_string(m.packed.dest_net) + "/" +
                      std::to_string(m.packed.dest_node));
    frame::NoteInputLeftForSysop();
  }
  const std::string& dir = config::Cfg().netmail;
  if ((p.resumed || GroupTossedAgain()) && fido::HoldsMessageFile(dir, bytes)) return true;
  step.Next(5218);
  NewMessageFile message(dir);
  message.file().Write(bytes);
  message.Finish();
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

  // Echomail never goes into an area of the system's own (see
  // IsSpecialAreaTag): an uplink could plant netmail or "personal" mail
  // there. It is kept in DUPES instead, with a line saying where it was
  // meant to go, and keyed as any echomail is, so it is stored once; the
  // packet goes on, and a hostile uplink stops no mail by it.
  const bool special = IsSpecialAreaTag(area_tag);
  int area = 0;
  int dupes = 0;
  if (special) {
    dupes = area = FindArea("DUPES", config::AreaKind::kSpecial, OriginOf(p.header));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  } else {
    area = FindArea(area_tag, config::AreaKind::kEcho, OriginOf(p.header));
    if (area == 0) {
      p.damage = "No free area slot for new area " + area_tag;
      return false;
    }
  }
  std::string& key = p.dupe_key;
  key.clear();
  key.append(m.to).append(m.from).append(m.subject).append(m.packed.date).append(tag);
  platform::PutFixed16(&key, MsgidCutHash(m.sample));
  bool is_new = dupes::CheckAndAddDupe(key) == dupes::DupeCheck::kNew;
  if (!is_new && dupes == 0) {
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

  if (special) {
    frame::LogAndShow("? Echomail for special area " + area_tag + " stored in DUPES");
    frame::NoteInputLeftForSysop();
  }

  step.Next(5206);
  p.file.Seek(TextEnd());
  if (is_new && special) {
    StoreLoadedText(dupes, "\r * Echomail for special area " + tag + "\r\r");
  } else if (is_new) {
    StoreLoadedText(area, "");
    StorePersonalCopy(p, store_at, m.to, m.from, tag);
  } else {
    StoreLoadedText(dupes, "\r * Dupe in " + tag + "\r\r");
  }
  p.file.Seek(TextEnd());
  return true;
}

// What follows the end-of-packet marker may only be padding. Anything else
// is mail the marker would hide (a message header whose type word was
// damaged to 0 ends the packet early): the packet is kept, not deleted with
// messages unread.
bool CheckTrail(Packet& p, uint64_t after_marker) {
  frame::StepScope step(5219);
  p.file.Seek(after_marker);
  char piece[kTrailPiece];
  for (size_t n; (n = p.file.Read(piece, sizeof piece)) > 0;) {
    for (size_t i = 0; i < n; ++i) {
      if (piece[i] != '\0' && piece[i] != kCtrlZ) {
        p.damage = "data after the end-of-packet marker";
        return false;
      }
    }
  }
  return true;
}

Ending MessageLoop(Packet& p) {
  frame::StepScope step;
  msgbase::Message& h = msgbase::Store().Composing();
  // One message's fields, their strings reused from message to message; the
  // clock is read at every checkpoint, not for every message.
  Incoming m;
  m.now = platform::Now();
  while (true) {
    // Every 50 messages, counted from the last checkpoint, so a resumed run
    // takes its checkpoints where the interrupted one did; and before a
    // checkpoint's marks run short (a message marks at most two bases). Not
    // while claims are open: the interrupted run took no checkpoint there.
    if (p.checkpoint == kCheckpointEvery ||
        (!p.resumed && p.point.marks.size() + 2 > static_cast<size_t>(kMarksPerPoint / 2))) {
      WriteCheckpoint(p, p.file.Position());
      m.now = platform::Now();
    }
    ++p.checkpoint;
    const uint64_t message_at = p.file.Position();
    step.Next(5204);
    char raw[kPackedHeaderSize];
    p.file.ReadZeroFill(raw, sizeof raw);
    fido::DecodePackedHeaderInto(raw, m.packed);
    p.type = m.packed.type;
    const uint64_t left = message_at < p.length ? p.length - message_at : 0;
    if (p.type == 0) {
      // Zeros read past the end are no marker: the packet was cut off.
      if (left < fido::kEndOfPacket.size()) return Ending::kUnexpectedEnd;
      return CheckTrail(p, message_at + fido::kEndOfPacket.size()) ? Ending::kMarker
                                                                  : Ending::kDamaged;
    }
    if (p.type != 2) return Ending::kBadType;
    // A message header must be whole.
    if (left < kPackedHeaderSize) {
      p.damage = "Message header cut short by the end of the file";
      return Ending::kDamaged;
    }
    msgbase::SetBar(3, Cells(p.file.Position(), p.length));

    // Each string up to its NUL, only its first bytes kept.
    if (!p.file.ReadToNul(kNameKeep, &m.to) || !p.file.ReadToNul(kNameKeep, &m.from) ||
        !p.file.ReadToNul(kSubjectKeep, &m.subject)) {
      p.damage = "Message header strings cut short by the end of the file";
      return Ending::kDamaged;
    }
    // Copied into the header's own room: no string is made per message.
    h.who_to.assign(m.to);
    h.who_from.assign(m.from);
    h.subject.assign(m.subject);
    h.post_date = ParseFidoDate(m.packed.date);
    h.recv_date = ArrivalDate(m.now);
    h.attributes.deleted = h.attributes.net_pending_export = h.attributes.echo_pending_export =
        h.attributes.local = false;
    h.attributes.other_message_flags = 0;
    h.attributes.private_ = (m.packed.attribute & 0x0001) != 0;

    ReadSample(p.file, &m.sample);
    if (m.sample.compare(0, 5, "AREA:") != 0) {
      step.Next(5208);
      if (!TossNetmail(p, m, message_at)) return Ending::kDamaged;
      continue;
    }
    if (!TossEchomail(p, m)) return Ending::kDamaged;
  }
}

std::string HexWord(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) hex[i] = kDigits[v & 0xF];
  return hex;
}

// A damaged packet stays in TEMP as name.BAD and is not tossed again. The
// messages before the damage are made durable first, with those of the
// packets set aside before it.
void KeepAsBad(const std::string& name) {
  frame::StepScope step(5212);
  CommitGroup();
  const std::string& temp = config::Cfg().temp;
  std::string bad = name.size() >= 3 ? name.substr(0, name.size() - 3) + "BAD" : name + ".BAD";
  // One rename: a copy then a delete would leave the packet in TEMP beside
  // its .BAD copy after a kill in between, and the next run would toss it
  // again. An older .BAD of the same name gives way, as before.
  platform::ReplaceFile(temp + name, temp + bad);
  platform::SyncDirectoryOf(temp + bad);
  frame::LogAndShow("Renamed to " + bad);
  frame::NoteInputLeftForSysop();
}

void FinishPacket(Packet& p, Ending ending) {
  frame::StepScope step(5211);
  double elapsed = SecondsOfDay() - p.start_seconds;
  if (elapsed < 0) elapsed += 24 * 3600.0;  // the packet ran over midnight
  Totals().toss_seconds += static_cast<int32_t>(std::nearbyint(elapsed));
  p.file.Close();
  msgbase::Store().WatchAppends(nullptr);
  msgbase::Store().EndClaims();

  const std::string after = ", after " + std::to_string(p.messages) + " msg(s) tossed.";
  switch (ending) {
    case Ending::kUnexpectedEnd:
      // No end-of-packet marker: the packet may have been cut anywhere
      // after the last whole message, so it is kept like any damaged one.
      frame::LogAndShow("? Unexpected end of file" + after);
      KeepAsBad(p.name);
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
      SetAside(p.name, p.length);
      break;
  }
  step.Next(5213);
  msgbase::SetBar(3, 50);
  if (p.dupes != 0) frame::LogAndShow(std::to_string(p.dupes) + " dupe(s) this packet.");
  // Only now that the packet is set aside or kept: a run stopped before this
  // finds a point whose packet is no longer to toss (or a new packet of the
  // same name, which the stamp tells apart), never the packet to toss again.
  p.resume.Close();
  msgbase::Store().WriteAfter(nullptr);
  frame::DeleteIfExists(kResumeFileName);
}

}  // namespace

TossTotals& Totals() {
  static TossTotals totals;
  return totals;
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

uint16_t MsgidCutHash(std::string_view sample) {
  const size_t start = sample.find("\x01" "MSGID: ");
  const size_t cr = start == std::string_view::npos ? start : sample.find('\r', start);
  if (cr == std::string_view::npos) return fido::StringHash16(sample);
  return fido::StringHash16(sample.substr(cr + 1), fido::StringHash16(sample.substr(0, start)));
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
