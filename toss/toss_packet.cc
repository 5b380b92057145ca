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
#include <cstring>

#include "config/area_table.h"
#include "dupes/dupe_database.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "toss/find_area.h"
#include "toss/group_commit.h"
#include "toss/netmail_import.h"
#include "toss/packet_toss.h"
#include "toss/resume_point.h"
#include "toss/text_buffer.h"
#include "toss/tossing.h"

namespace quasp::toss {

using fido::ArrivalDate;
using fido::DecodePacketHeader;
using fido::kPackedHeaderSize;
using fido::kPacketHeaderSize;
using fido::PacketHeader;
using fido::ParseFidoDate;
using fido::SourceAddressText;
using platform::BinaryFile;

Packet::Packet(Tossing& tossing)
    : t(tossing), resume(tossing.resume), watching(tossing.node.bases, resume) {}

Tossing::~Tossing() {
  try {
    resume.file().Flush();
  } catch (const platform::RuntimeError&) {
    // A run ending on a full disk: the bases' own writes fail the same way.
  }
  node.bases.WriteAfter(nullptr);
}

namespace {

// A packet's sender is the uplink of the areas it brings, and the address it
// was sent to the local address of those areas.
// A packet's zones stand in one of two places (a plain FTS-0001 packet has
// only the first, a stone-age one neither, and is then of the node's own
// zone), so an area created from it never gets a zone-0 uplink.
int16_t ZoneOf(const std::vector<fido::Address>& own, int16_t zone, int16_t zone_q) {
  if (zone != 0) return zone;
  if (zone_q != 0) return zone_q;
  return own.empty() ? 0 : own[0].zone;
}

}  // namespace

AreaOrigin OriginOf(const Packet& p) {
  const PacketHeader& h = p.header;
  const std::vector<fido::Address>& own = p.t.node.addresses;
  AreaOrigin origin;
  origin.uplink = {
      ZoneOf(own, h.orig_zone, h.orig_zone_q), h.orig_net, h.orig_node, h.orig_point, {}};
  origin.local = {
      ZoneOf(own, h.dest_zone, h.dest_zone_q), h.dest_net, h.dest_node, h.dest_point, {}};
  return origin;
}

namespace {

constexpr int kCheckpointEvery = 50;
constexpr size_t kSampleSize = 200;
// FTS-0001 field sizes: what is kept of the strings of a packed message.
constexpr size_t kNameKeep = 36;
constexpr size_t kSubjectKeep = 72;
// What may follow the end-of-packet marker: NUL bytes, or the ^Z (0x1A) of
// a transfer that filled up its last block.
constexpr char kCtrlZ = 0x1A;
constexpr size_t kTrailPiece = 4096;

enum class Ending { kMarker, kUnexpectedEnd, kBadType, kDamaged };

double SecondsOfDay() {
  platform::LocalTime t = platform::Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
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
  p.t.node.bases.Flush();
  p.t.node.dupes.HandToSystem();
  p.point.position = position;
  p.point.dupe_serial = p.t.node.dupes.Serial();
  p.point.netmail_number = 0;
  p.resume.WritePoint(p.point);
  p.resumed = false;
  p.checkpoint = 0;
  p.t.node.bases.EndClaims();
  p.t.node.bases.ResetMarks();
}

std::string StartPacket(Packet& p) {
  frame::StepScope step(5201);
  const std::string path = p.t.node.settings.temp + p.name;
  p.file.Open(path, BinaryFile::Mode::kRead);
  p.length = p.file.Length();
  TossTotals& totals = p.t.totals;
  totals.bytes_begun += static_cast<int64_t>(p.length);
  msgbase::SetBar(4, frame::Cells(totals.bytes_begun, totals.total_bytes, msgbase::kBarCells));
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
    p.t.node.dupes.RollBack(p.point.dupe_serial);
    OpenGroup(p.t);
    p.resume.Open(ResumeFile::Start::kKeep);
    p.t.node.bases.BeginClaims(p.point.marks);
    p.t.node.bases.ResetMarks(p.point.marks);
    p.file.Seek(p.point.position);
  } else {
    if (point || found) frame::LogAndShow("Ignoring the resume point of another packet");
    p.point = ResumePoint{};
    p.point.packet = p.name;
    p.point.stamp = stamp;
    OpenGroup(p.t);
    p.resume.Open(ResumeFile::Start::kEmpty);
    WriteCheckpoint(p, kPacketHeaderSize);
  }
  // Before a base is first written after a checkpoint, how it stands is
  // recorded beside the checkpoint.
  p.t.node.bases.WatchAppends([&p](const msgbase::BaseMark& mark) {
    p.resume.AddMark(p.point, mark);
    NoteGroupBase(p.t, mark.base);
  });
  return p.resumed ? "Resuming" : "Processing";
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
  msgbase::Message& h = p.t.node.bases.Composing();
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
    msgbase::SetBar(3, frame::Cells(p.file.Position(), p.length, msgbase::kBarCells));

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

// A damaged packet stays in TEMP as name.BAD and is not tossed again. The
// messages before the damage are made durable first, with those of the
// packets set aside before it.
void KeepAsBad(Tossing& t, const std::string& name) {
  frame::StepScope step(5212);
  CommitGroup(t);
  const std::string& temp = t.node.settings.temp;
  std::string bad = name.size() >= 3 ? name.substr(0, name.size() - 3) + "BAD" : name + ".BAD";
  // One rename: a copy then a delete would leave the packet in TEMP beside
  // its .BAD copy after a kill in between, and the next run would toss it
  // again. An older .BAD of the same name gives way, as before.
  platform::ReplaceFile(temp + name, temp + bad);
  platform::SyncDirectoryOf(temp + bad);
  frame::LogAndShowProblem("Renamed to " + frame::ShownPath(temp + bad));
  t.node.NoteInputLeftForSysop();
}

void FinishPacket(Packet& p, Ending ending) {
  frame::StepScope step(5211);
  double elapsed = SecondsOfDay() - p.start_seconds;
  if (elapsed < 0) elapsed += 24 * 3600.0;  // the packet ran over midnight
  p.t.totals.toss_seconds += static_cast<int32_t>(std::nearbyint(elapsed));
  p.file.Close();
  p.t.node.bases.WatchAppends(nullptr);
  p.t.node.bases.EndClaims();

  const std::string after = ", after " + std::to_string(p.messages) + " msg(s) tossed.";
  switch (ending) {
    case Ending::kUnexpectedEnd:
      // No end-of-packet marker: the packet may have been cut anywhere
      // after the last whole message, so it is kept like any damaged one.
      frame::LogAndShow("? Unexpected end of file" + after);
      KeepAsBad(p.t, p.name);
      break;
    case Ending::kBadType:
      frame::LogAndShow("? Unrecognised message header type " + frame::HexText(p.type, 4) + "h" +
                        after);
      KeepAsBad(p.t, p.name);
      break;
    case Ending::kDamaged:
      frame::LogAndShow("? " + p.damage + after);
      KeepAsBad(p.t, p.name);
      break;
    case Ending::kMarker:
      SetAside(p.t, p.name, p.length);
      break;
  }
  step.Next(5213);
  msgbase::SetBar(3, 50);
  if (p.dupes != 0) frame::LogAndShow(std::to_string(p.dupes) + " dupe(s) this packet.");
  // Only now that the packet is set aside or kept: a run stopped before this
  // finds a point whose packet is no longer to toss (or a new packet of the
  // same name, which the stamp tells apart), never the packet to toss again.
  p.resume.Close();
  p.t.node.bases.WriteAfter(nullptr);
  frame::DeleteIfExists(kResumeFileName);
}

}  // namespace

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
  const size_t start = sample.find(
      "\x01"
      "MSGID: ");
  const size_t cr = start == std::string_view::npos ? start : sample.find('\r', start);
  if (cr == std::string_view::npos) return fido::StringHash16(sample);
  return fido::StringHash16(sample.substr(cr + 1), fido::StringHash16(sample.substr(0, start)));
}

void TossPacket(Tossing& t, const std::string& name) {
  Packet p(t);
  p.name = name;
  std::string label = StartPacket(p);
  frame::StepScope step(5214);
  frame::LogAndShow(label + " " + name + ", " + std::to_string(p.length) + " bytes, source " +
                    SourceAddressText(p.header));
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
