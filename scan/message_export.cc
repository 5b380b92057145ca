#include "scan/message_export.h"

#include <algorithm>

#include "config/area_table.h"
#include "fido/stored_message.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/header_check.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "scan/export_text.h"

namespace quasp::scan {
namespace {

constexpr size_t kPacketSubjectLength = 71;

// A name or subject for a packet, appended with its NUL: the text of the
// length field, ended at a NUL a damaged header may hold (a NUL ends the
// string in the packet, and the rest would be read as the next field), and
// cut to what fits.
void AppendPacketField(std::string_view text, size_t max_length, std::string* out) {
  out->append(text.substr(0, std::min(text.find('\0'), max_length)));
  out->push_back('\0');
}

// What the export of one area reuses from message to message.
struct ExportRoom {
  std::string stored;  // the stored text (grown, never cut, so never zero-filled again)
  TextLines lines;
  std::string packed;  // the packed message
};

void CountExport(int area_index, ScanState& state) {
  ++state.scanned_total;
  ++state.node.areas.scanned[area_index];
  msgbase::ShowCount(state.scanned_total);
}

// What the text of every echomail message of an area shares, found once for
// the area.
EchoTextParams AreaTextParams(const ScanState& state, const config::AreaRecord& area) {
  const config::Settings& cfg = state.node.settings;
  EchoTextParams params;
  params.tag = area.AreaTag;
  params.msgid_address = MsgidAddressFor(area, state.node.addresses);
  params.use_imsgid = cfg.use_imsgid;
  params.origin_text = area.AreaOrigin.empty() ? cfg.origin : area.AreaOrigin;
  params.tear_text = area.AreaTear;
  params.program_name = frame::ProgramName();
  params.uplink_net = area.Uplink.net;
  params.uplink_node = area.Uplink.node;
  params.local_net = area.Aka.net;
  params.local_node = area.Aka.node;
  return params;
}

void ExportEcho(int area_index, const config::AreaRecord& area, msgbase::MessageBase& base,
                const msgbase::Message& header, const EchoTextParts& parts, ExportRoom& room,
                ScanState& state) {
  frame::StepScope step(6201);
  CountExport(area_index, state);
  std::vector<msgbase::StatsRecord>& stats = state.node.run.stats;
  if (area.BaseNumber >= 0 && static_cast<size_t>(area.BaseNumber) < stats.size()) {
    ++stats[area.BaseNumber].scan_count;
  }

  step.Next(6202);
  room.lines.Split(base.ReadText(header, &room.stored));
  const bool is_private = header.attributes.private_;
  const std::string serial =
      frame::HexText(state.node.outbound_ids.NextMessageIdSerial(), 8, frame::HexCase::kLower);

  fido::PackedMessageHeader packed;
  packed.orig_node = area.Aka.node;
  packed.dest_node = area.Uplink.node;
  packed.orig_net = area.Aka.net;
  packed.dest_net = area.Uplink.net;
  packed.attribute = is_private ? 1 : 0;
  packed.cost = 0;
  packed.date = fido::FidoDateText(header.post_date);
  std::string& bytes = room.packed;
  bytes.resize(fido::kPackedHeaderSize);
  fido::EncodePackedHeader(packed, platform::FixedSpan<fido::kPackedHeaderSize>(bytes));
  AppendPacketField(header.who_to, 35, &bytes);
  AppendPacketField(header.who_from, 35, &bytes);
  // A packet's subject field holds 72 bytes with its NUL: a 72-character
  // subject, which the base can hold, would make the uplink's tosser reject
  // the rest of the packet.
  AppendPacketField(header.subject, kPacketSubjectLength, &bytes);
  AppendEchoText(room.lines, parts, serial, is_private, &bytes);
  bytes.push_back('\0');

  step.Next(6203);
  platform::BinaryFile& packet = state.packets.SelectPacket(area);
  state.batch.Prepare(state.packets.SelectedName(), packet.Length());
  step.Next(6204);
  packet.Write(bytes);
}

// The batch's messages are on disk before their headers say they were sent,
// and so is the journal's record of them, which lets a killed run finish the
// step: the disk may write the headers before the packet otherwise, and a
// power cut would leave messages marked as sent that no packet holds.
void CommitBatch(ScanState& state) {
  if (state.batch.Empty()) return;
  state.packets.SyncSelected();
  state.batch.Commit(state.packets.SelectedLength());
}

void ExportNetmail(int area_index, int32_t n, msgbase::MessageBase& base,
                   const msgbase::Message& header, ScanState& state) {
  const config::Settings& cfg = state.node.settings;
  frame::StepScope step(6205);
  CountExport(area_index, state);
  const std::string& to = header.who_to;
  frame::LogAndShow("Exporting netmail to " + to + " at " + std::to_string(header.dest.zone) + ":" +
                    std::to_string(header.dest.net) + "/" + std::to_string(header.dest.node) + "." +
                    std::to_string(header.dest.point));

  fido::StoredMessageHeader stored;
  stored.from_name = frame::PadNul(header.who_from, fido::stored_header::kNameSize);
  stored.to_name = frame::PadNul(to, fido::stored_header::kNameSize);
  stored.subject = frame::PadNul(header.subject, fido::stored_header::kSubjectSize);
  stored.date = fido::FidoDateText(header.post_date);
  stored.dest_node = header.dest.node;
  stored.dest_net = header.dest.net;
  stored.orig_node = header.orig.node;
  stored.orig_net = header.orig.net;
  uint16_t attribute = fido::kMsgKillSent | fido::kMsgLocal;
  const msgbase::Attributes& a = header.attributes;
  if (a.private_) attribute |= fido::kMsgPrivate;
  if (a.crash) attribute |= fido::kMsgCrash;
  if (a.file_attach) attribute |= fido::kMsgFileAttached;
  if (a.file_request) attribute |= fido::kMsgFileRequest;
  stored.attribute = attribute;

  step.Next(6206);
  std::string room;
  const std::string text =
      BuildNetmailText(ReadTextLines(base.ReadText(header, &room)), frame::ProgramName());
  step.Next(6207);
  fido::NewMessageFile file(cfg.netmail);
  char bytes[fido::kStoredHeaderSize];
  fido::EncodeStoredHeader(stored, bytes);
  file.file().Write(bytes, sizeof bytes);
  file.file().Write(text);
  file.Complete();
  // Recorded whole before the mailer can see it: whatever stops the run
  // from here, the next one names the file and marks the message, once.
  state.batch.RecordNetmail(state.node.areas.area(area_index).BaseNumber, n, header,
                            file.temporary_name());
  file.Finish();
}

void MarkSent(msgbase::MessageBase& base, int32_t n, const msgbase::Message& header) {
  frame::StepScope step(6208);
  base.Write(n, header);
  // Handed to the system at once, so a killed run re-exports at most the
  // message it was busy with.
  base.Flush();
}

bool IsUnset(const fido::Address& a) {
  return a.zone == 0 && a.net == 0 && a.node == 0 && a.point == 0;
}

// The area as its mail leaves the node: an area without LOCALAKA speaks
// from the node's main address, as its MSGIDs already do.
config::AreaRecord AreaAsSent(const config::AreaRecord& area,
                              const std::vector<fido::Address>& addresses) {
  config::AreaRecord sent = area;
  if (IsUnset(sent.Aka) && !addresses.empty()) {
    sent.Aka = addresses[0];
    sent.Aka.domain.clear();
  }
  return sent;
}

}  // namespace

std::string MsgidAddressFor(const config::AreaRecord& area,
                            const std::vector<fido::Address>& addresses) {
  const std::string local = std::to_string(area.Aka.zone) + ":" + std::to_string(area.Aka.net) +
                            "/" + std::to_string(area.Aka.node) + "." +
                            std::to_string(area.Aka.point);
  std::string chosen = addresses.empty() ? std::string() : fido::AddressText(addresses[0]);
  for (const fido::Address& address : addresses) {
    const std::string text = fido::AddressText(address);
    if (OriginAddressOf(text) == local) chosen = text;
  }
  return chosen;
}

void ExportArea(int area_index, ScanState& state) {
  const config::AreaRecord area =
      AreaAsSent(state.node.areas.area(area_index), state.node.addresses);
  // Echomail without an uplink has nowhere to go, and a damaged record's
  // text would be taken from inside other messages: both stay pending, and
  // the area's high-water mark stays before the first of them, until UPLINK
  // is set or FIX has mended the base.
  const bool has_uplink = !IsUnset(area.Uplink);
  int32_t first_held = 0, held = 0;
  auto hold = [&](int32_t n) {
    if (first_held == 0) first_held = n;
  };
  const std::string& tag = area.AreaTag;
  const int base = area.BaseNumber;
  frame::StepScope step(6209);
  msgbase::ShowAreaTag(tag);
  msgbase::MessageBase& messages = state.node.bases.Open(base);
  const int32_t total = messages.Count();

  std::vector<int16_t>& marks = state.node.run.marks;
  const bool has_mark = base >= 0 && base < static_cast<int>(marks.size());
  int32_t start = has_mark ? marks[base] : 0;
  if (start <= 0 || start > total) start = 1;
  msgbase::SetBar(3, 0);
  const EchoTextParts parts(AreaTextParams(state, area));
  ExportRoom room;

  for (int32_t n = start; n <= total; ++n) {
    step.Next(6210);
    msgbase::SetBar(3, frame::Cells(n, total, msgbase::kBarCells));
    msgbase::Message& header = messages.Read(n);
    const msgbase::Attributes& a = header.attributes;
    if (a.deleted || (!a.echo_pending_export && !a.net_pending_export)) continue;
    if (const unsigned faults = header.faults; faults != 0) {
      frame::LogAndShow(
          "? Msg " + std::to_string(n) + " in " + msgbase::BaseLabel(state.node.areas, area_index) +
          std::string(msgbase::FaultTexts(faults).front()) + " Not exported; run FIX.");
      hold(n);
      continue;
    }
    const bool echo_pending = a.echo_pending_export;
    if (echo_pending && !has_uplink) {
      ++held;
      hold(n);
    } else if (echo_pending) {
      ExportEcho(area_index, area, messages, header, parts, room, state);
      header.attributes.MarkEchoSent();
      state.batch.Add(base, n, header);
      // A message that is netmail too has its echomail mark written first.
      if (state.batch.Full() || header.attributes.net_pending_export) {
        CommitBatch(state);
      }
    }
    if (header.attributes.net_pending_export) {
      ExportNetmail(area_index, n, messages, header, state);
      header.attributes.MarkNetSent();
      MarkSent(messages, n, header);
    }
  }

  step.Next(6211);
  CommitBatch(state);
  if (has_mark) marks[base] = static_cast<int16_t>(first_held != 0 ? first_held : total);
  if (held != 0) {
    frame::LogAndShow("? Area " + tag + " has no UPLINK: " + std::to_string(held) +
                      " msg(s) left unsent.");
  }
  if (first_held != 0) {
    state.node.NoteInputLeftForSysop();
    state.held_bases.push_back(base);
  }
  const int32_t scanned = state.node.areas.scanned[area_index];
  if (scanned != 0) {
    // Right-aligned in four columns; a longer count takes more.
    std::string count = std::to_string(scanned);
    if (count.size() < 4) count.insert(0, 4 - count.size(), ' ');
    frame::LogAndShow("Scanned " + count + " msg(s), area " + tag);
  }
}

}  // namespace quasp::scan
