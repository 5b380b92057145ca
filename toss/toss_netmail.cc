// Packed netmail of a packet: written out as a stored message file, once.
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
#include "frame/text.h"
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
#include "toss/packet_toss.h"
#include "toss/resume_point.h"
#include "toss/text_buffer.h"
#include "toss/tossing.h"

namespace quasp::toss {

using fido::EncodeStoredHeader;
using fido::kStoredHeaderSize;
using fido::NewMessageFile;
using fido::PackedMessageHeader;
using fido::StoredMessageHeader;
using platform::BinaryFile;

namespace {

// Private, crash, file attached, bit 10, return receipt request, is return
// receipt, audit request.
constexpr uint16_t kPackedNetmailAttributes = 0x7413;
// What would make a mailer send a local file, or ask for one: file attached
// (the subject names the file), file request and update request. A sender
// can never ask this node for that.
constexpr uint16_t kFileUpdateRequest = 0x8000;
constexpr uint16_t kSendFileAttributes =
    fido::kMsgFileAttached | fido::kMsgFileRequest | kFileUpdateRequest;
constexpr size_t kNetmailPiece = 512;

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
  TextBuffer& text = p.t.text;
  const int32_t length = text.Load(p.file, text_at);
  p.file.Seek(text.End());
  int dupes = 0;
  if (text.Storable()) {
    dupes = FindArea(p.t, "DUPES", config::AreaKind::kSpecial, OriginOf(p));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  }
  TossTotals& totals = p.t.totals;
  totals.dupes += 1;
  p.dupes += 1;
  msgbase::ShowSecondCount(totals.dupes);
  if (dupes == 0) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte dupe netmail encountered; not stored in DUPES");
    return true;
  }
  StoreLoadedText(p.t.node.bases, text, p.t.node.areas.area(dupes), "\r * Dupe netmail\r\r");
  p.file.Seek(text.End());
  return true;
}

}  // namespace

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
  if (p.t.node.dupes.CheckAndAdd(p.dupe_key) == dupes::DupeCheck::kDuplicate) {
    return StoreNetmailDupe(p, text_at);
  }
  // The bits are gone from every netmail file written (BuildNetmailFile).
  // On netmail for the node they only said that a file came with it; on
  // netmail in transit they would have this node's mailer send a file of the
  // node, or fetch one, for a stranger: the sysop hears of that.
  if ((m.packed.attribute & kSendFileAttributes) != 0 &&
      MatchOwnAddress(p.t.node.addresses, m.packed.dest_net, m.packed.dest_node, 0) < 0) {
    frame::LogAndShow("? File attach/request cleared on netmail in transit to " +
                      std::to_string(m.packed.dest_net) + "/" + std::to_string(m.packed.dest_node));
    p.t.node.NoteInputLeftForSysop();
  }
  const std::string& dir = p.t.node.settings.netmail;
  if ((p.resumed || p.t.group.tossed_again) && fido::HoldsMessageFile(dir, bytes)) return true;
  step.Next(5218);
  NewMessageFile message(dir);
  message.file().Write(bytes);
  message.Finish();
  return true;
}

}  // namespace quasp::toss
