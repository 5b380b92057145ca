#include "scan/bundle.h"

#include <memory>
#include <set>
#include <vector>

#include "bso/netmail_packing.h"
#include "bso/node_outlet.h"
#include "config/settings.h"
#include "external/external_program.h"
#include "external/swap.h"
#include "fido/stored_message.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/progress_box.h"
#include "node/node.h"
#include "platform/binary_file.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "scan/bundle_members.h"
#include "scan/export_journal.h"
#include "scan/outbound_packet.h"
#include "scan/packing_note.h"

namespace quasp::scan {
namespace {

// The leading blank puts the codes at odd offsets: MO at 1, TU at 3, SU at 13.
constexpr std::string_view kDayCodes = " MOTUWETHFRSASU";
// Limit for one call over all days together; empty bundles beyond it stay for a later call.
constexpr size_t kMaxDeletions = 500;
constexpr uint16_t kAnnouncementAttribute = 0x0191;

std::string AddressDigits(int16_t node, int16_t net, int16_t zone, int16_t point) {
  return std::to_string(node) + std::to_string(net) + std::to_string(zone) + std::to_string(point);
}

std::string Kludge(std::string_view text) { return "\x01" + std::string(text) + "\r"; }

// A path written for another program: as configured for a DOS-form setting,
// as the host path for a Linux-form one (the mailer then finds the file).
std::string PathForOthers(const std::string& directory, const std::string& name) {
  if (platform::IsHostForm(directory)) return platform::HostDirectoryForOthers(directory) + name;
  return directory + name;
}

// The size of `dos_name`, or nothing when it does not exist.
bool FileSize(const std::string& dos_name, uint64_t* size) {
  const std::vector<platform::FoundFile> found =
      platform::FindMatching(dos_name, platform::kAttrFiles);
  if (found.empty()) return false;
  *size = found.front().size;
  return true;
}

// Runs the archiver with its output on page 1, the status box left as it
// was; its exit status (platform::kCommandStopped when it ran past its time).
int RunArchiver(const config::Settings& cfg, const std::string& command) {
  frame::StepScope step(6401);
  return external::RunAndReport("PACK", command, cfg.external_timeout);
}

// Closes off a packet a killed run may have left; false when it is gone.
bool MakeSendable(const node::OutboundIds& ids, const std::string& packet) {
  const LeftoverResult result = CloseOffLeftover(ids, packet);
  const std::string count = std::to_string(result.whole_messages) + " msg(s)";
  switch (result.state) {
    case LeftoverState::kClosed:
      return true;
    case LeftoverState::kMarkerAdded:
      frame::LogAndShow("Closing off packet " + packet + ", " + count);
      return true;
    case LeftoverState::kCutBack:
      frame::LogAndShow("Packet " + packet + " cut back to its last whole message, " + count);
      return true;
    case LeftoverState::kNoHeader:
      frame::LogAndShow("Packet " + packet + " holds no mail, deleted");
      return false;
  }
  return true;
}

void Announce(const config::Settings& cfg, const fido::PacketHeader& header,
              const std::string& bundle_path) {
  frame::StepScope step(6402);
  fido::NewMessageFile file(cfg.netmail);
  file.file().Write(AnnouncementBytes(header, bundle_path, platform::Now()));
  file.Finish();
}

// An announcement of `bundle_path` already waiting in NETMAIL.
bool AnnouncementExists(const config::Settings& cfg, const std::string& bundle_path) {
  frame::StepScope step(6413);
  const std::string& netmail = cfg.netmail;
  const std::string subject =
      frame::NulTrim(frame::PadNul(bundle_path, fido::stored_header::kSubjectSize));
  for (const platform::FoundFile& f :
       platform::FindMatching(netmail + "*.MSG", platform::kAttrFiles)) {
    const fido::StoredMessageHeader h = fido::ReadStoredHeader(netmail + f.name);
    if (frame::NulTrim(h.from_name) == "ARCmail" && frame::NulTrim(h.subject) == subject)
      return true;
  }
  return false;
}

bool BinkleyStyle(const config::Settings& cfg) {
  return cfg.outbound_style.style == config::OutboundStyle::kBso;
}

// The node a bundle of `header` goes to, its busy flag taken; nothing in
// the ATTACH style, which announces bundles through NETMAIL.
std::unique_ptr<bso::NodeOutlet> OutletFor(const node::Node& node,
                                           const fido::PacketHeader& header) {
  const config::Settings& cfg = node.settings;
  if (!BinkleyStyle(cfg)) return nullptr;
  return std::make_unique<bso::NodeOutlet>(bso::PathsOf(cfg, node.addresses),
                                           bso::PacketDestination(header),
                                           cfg.outbound_style.busy_age_minutes);
}

// The end of an archiver step that a killed run left: a packet whose bundle
// has grown is in it (the archiver writes the bundle whole before it
// returns), so it is deleted and a new bundle announced; otherwise the
// packet is packed again from the start.
// False while the node of a bundle still to be announced is busy: the note
// stays for the next run, which finishes the step before it packs more.
bool FinishInterruptedPacking(const node::Node& node) {
  const config::Settings& cfg = node.settings;
  frame::StepScope step(6416);
  if (const std::optional<PackingNote> note = ReadPackingNote()) {
    uint64_t length = 0;
    const bool grown = FileSize(cfg.outbound + note->bundle, &length) && length > 0 &&
                       length != note->length_before;
    const bool packet_left = platform::PathExists(note->packet);
    if (grown) {
      if (packet_left) {
        frame::LogAndShow("Packet " + note->packet + " was packed by the last run; deleted");
        platform::DeleteFile(note->packet);
      }
      const std::string shown = PathForOthers(cfg.outbound, note->bundle);
      const std::unique_ptr<bso::NodeOutlet> outlet = OutletFor(node, note->header);
      if (outlet && note->is_new) {
        if (!outlet->held()) {
          outlet->ReportBusy("bundle " + shown);
          return false;
        }
        outlet->AddBundle(cfg.outbound + note->bundle);
      } else if (note->is_new && !AnnouncementExists(cfg, shown)) {
        Announce(cfg, note->header, shown);
      }
    }
  }
  step.Next(6417);
  DeletePackingNote();
  return true;
}

enum class PackResult { kPacked, kFailed, kSkipped, kBusy };

// A packet named as a member its bundle already holds (one made on the same
// day of an earlier month, still unsent) takes a new name first: the
// archiver would replace that member, and its mail would be lost.
void RenameIfBundleHoldsIt(node::OutboundIds& ids, const std::string& bundle_dos,
                           std::string* packet) {
  const std::set<std::string> members = BundleMemberNames(bundle_dos);
  if (members.count(frame::UpperCase(*packet)) == 0) return;
  frame::StepScope step(6420);
  const platform::LocalTime now = platform::Now();
  std::string renamed;
  do {
    const int64_t t = ids.NextPacketTwentieths(now, [&](int64_t t) {
      const std::string name = PacketNameAt(now.day, t);
      return platform::PathExists(name) || members.count(name) != 0;
    });
    renamed = PacketNameAt(now.day, t);
  } while (!platform::TryRenameFile(*packet, renamed));
  platform::SyncDirectoryOf(renamed);
  frame::LogAndShow("Packet " + *packet + " renamed to " + renamed +
                    ": the bundle already holds a packet of its name");
  *packet = renamed;
}

PackResult PackOne(node::Node& node, std::string packet, const std::string& today) {
  const config::Settings& cfg = node.settings;
  frame::StepScope step(6403);
  if (!MakeSendable(node.outbound_ids, packet)) return PackResult::kSkipped;
  fido::PacketHeader header;
  uint64_t packet_length = 0;
  {
    platform::BinaryFile file(packet, platform::BinaryFile::Mode::kRead);
    packet_length = file.Length();
    char bytes[fido::kPacketHeaderSize];
    file.ReadZeroFill(bytes, sizeof bytes);
    header = fido::DecodePacketHeader(bytes);
  }

  step.Next(6404);
  // Held until the bundle is announced: the mailer must not send or
  // truncate a bundle the archiver is adding to.
  const std::unique_ptr<bso::NodeOutlet> outlet = OutletFor(node, header);
  if (outlet && !outlet->held()) {
    outlet->ReportBusy(packet);
    return PackResult::kBusy;
  }
  const std::string base = BundleBaseName(header);
  const BundleChoice bundle = ChooseBundle(cfg.outbound, base, today);
  if (!bundle.found) {
    frame::LogAndShow("? No free bundle name " + base + "." + today + "0 to Z; " + packet +
                      " left for a later run.");
    node.NoteInputLeftForSysop();
    return PackResult::kFailed;
  }
  const std::string bundle_dos = cfg.outbound + bundle.name;
  if (!bundle.is_new) RenameIfBundleHoldsIt(node.outbound_ids, bundle_dos, &packet);
  const std::string command =
      *external::SubstituteMark(cfg.pack, platform::ShellQuote(platform::HostPath(bundle_dos))) +
      " " + platform::ShellQuote(platform::HostPath(packet));
  const std::string bundle_shown = PathForOthers(cfg.outbound, bundle.name);
  frame::LogAndShow("Packing " + bundle_shown + ", " + packet + " (" +
                    std::to_string(packet_length) + "b)");
  WritePackingNote(
      {header, static_cast<uint32_t>(bundle.length), bundle.is_new, packet, bundle.name});
  const int status = RunArchiver(cfg, command);

  step.Next(6405);
  uint64_t after = 0;
  // An archiver stopped part-way may have written some of the bundle: its
  // length proves nothing then, and the packet stays.
  if (status == platform::kCommandStopped || !FileSize(bundle_dos, &after) ||
      after == bundle.length) {
    frame::LogAndShow("? Error during archiving.");
    node.NoteInputLeftForSysop();
    DeletePackingNote();
    return PackResult::kFailed;
  }
  step.Next(6406);
  // The packet is the mail's only other copy: what the archiver wrote, and
  // its name in OUTBOUND, reach the disk before it goes.
  platform::SyncFile(bundle_dos);
  platform::SyncDirectoryOf(bundle_dos);
  platform::DeleteFile(packet);
  if (bundle.is_new && outlet) {
    outlet->AddBundle(bundle_dos);
  } else if (bundle.is_new) {
    Announce(cfg, header, bundle_shown);
  }
  DeletePackingNote();
  return PackResult::kPacked;
}

// The oldest *.PKT of the working directory but those `passed` ("" when
// none).
std::string FirstPacket(const std::set<std::string>& passed = {}) {
  for (const platform::FoundFile& f : platform::FindMatching("*.PKT", platform::kAttrFiles)) {
    if (passed.count(f.name) == 0) return f.name;
  }
  return "";
}

}  // namespace

std::string BundleBaseName(const fido::PacketHeader& header) {
  const std::string destination =
      AddressDigits(header.dest_node, header.dest_net, header.dest_zone, header.dest_point);
  const std::string origin =
      AddressDigits(header.orig_node, header.orig_net, header.orig_zone, header.orig_point);
  return frame::HexText(fido::StringHash16(destination), 4) +
         frame::HexText(fido::StringHash16(origin), 4);
}

std::string DayCode(int weekday) {
  static constexpr std::string_view kDays[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  return weekday >= 0 && weekday < 7 ? std::string(kDays[weekday]) : "??";
}

BundleChoice ChooseBundle(const std::string& outbound, const std::string& base,
                          const std::string& day_code) {
  frame::StepScope step(6407);
  BundleChoice choice;
  for (const char sequence : kBundleSequence) {
    const std::string name = base + "." + day_code + sequence;
    uint64_t length = 0;
    if (!FileSize(outbound + name, &length)) {
      return {true, name, true, 0};
    }
    if (length > 0) return {true, name, false, length};
  }
  return choice;
}

std::string AnnouncementBytes(const fido::PacketHeader& packet, std::string_view bundle_path,
                              const platform::LocalTime& now) {
  static constexpr std::string_view kMonths = "  JanFebMarAprMayJunJulAugSepOctNovDec";
  fido::StoredMessageHeader header;
  header.from_name = frame::PadNul("ARCmail", fido::stored_header::kNameSize);
  header.to_name = frame::PadNul("Sysop", fido::stored_header::kNameSize);
  header.subject = frame::PadNul(bundle_path, fido::stored_header::kSubjectSize);
  const std::string month =
      now.month >= 1 && now.month <= 12 ? std::string(kMonths.substr(3 * now.month - 1, 3)) : "???";
  header.date =
      frame::PadNul(frame::TwoDigits(now.day) + " " + month + " " +
                        frame::TwoDigits(now.year % 100) + "  " + frame::TwoDigits(now.hour) + ":" +
                        frame::TwoDigits(now.minute) + ":" + frame::TwoDigits(now.second),
                    20);
  header.dest_node = packet.dest_node;
  header.dest_net = packet.dest_net;
  header.orig_node = packet.orig_node;
  header.orig_net = packet.orig_net;
  header.attribute = kAnnouncementAttribute;

  char bytes[fido::kStoredHeaderSize];
  fido::EncodeStoredHeader(header, bytes);
  std::string out(bytes, sizeof bytes);
  out += Kludge("INTL " + std::to_string(packet.dest_zone) + ":" + std::to_string(packet.dest_net) +
                "/" + std::to_string(packet.dest_node) + " " + std::to_string(packet.orig_zone) +
                ":" + std::to_string(packet.orig_net) + "/" + std::to_string(packet.orig_node));
  if (packet.orig_point != 0) out += Kludge("FMPT " + std::to_string(packet.orig_point));
  if (packet.dest_point != 0) out += Kludge("TOPT " + std::to_string(packet.dest_point));
  out += Kludge("FLAGS TFS");
  out += Kludge("TID: " + frame::ProgramName() + " " + frame::kVersion);
  return out;
}

void RemoveEmptyBundles(const std::string& outbound, const std::string& today) {
  frame::StepScope step(6408);
  std::vector<std::string> empty;
  for (size_t i = 1; i + 1 < kDayCodes.size(); i += 2) {
    const std::string code(kDayCodes.substr(i, 2));
    // Today's empty bundles stay because ChooseBundle steps over them; with them deleted, it would
    // hand out the same names again.
    if (code == today) continue;
    for (const platform::FoundFile& f :
         platform::FindMatching(outbound + "*." + code + "?", platform::kAttrFiles)) {
      if (f.size == 0 && empty.size() < kMaxDeletions) empty.push_back(f.name);
    }
  }
  step.Next(6409);
  for (const std::string& name : empty) platform::DeleteFile(outbound + name);
}

void BundleOutbound(node::Node& node) {
  const config::Settings& cfg = node.settings;
  frame::StepScope step(6410);
  // A packet a killed scan was writing is put right before it can go out.
  FinishInterruptedExport(cfg, node.bases);
  // No mailer of this style reads *.MSG: netmail goes out in packets.
  if (BinkleyStyle(cfg) && bso::PackNetmail(cfg, node.areas, node.addresses)) {
    node.NoteInputLeftForSysop();
  }
  const std::string today = DayCode(platform::Now().weekday);
  RemoveEmptyBundles(cfg.outbound, today);
  if (!FinishInterruptedPacking(node)) return;

  step.Next(6411);
  if (FirstPacket().empty()) return;
  if (!external::SubstituteMark(cfg.pack, "")) {
    // Said once a run: the start-up call and the scan's would say it twice.
    if (!node.pack_without_mark_said) {
      frame::LogAndShow("? PACK command has no %S; outbound packets left in place.");
    }
    node.pack_without_mark_said = true;
    node.NoteInputLeftForSysop();
    return;
  }
  bool swapped = false;
  std::set<std::string> busy;  // packets for a node another program holds
  for (std::string packet = FirstPacket(); !packet.empty(); packet = FirstPacket(busy)) {
    if (!swapped) {
      external::SwapOut(node.swap_tables());
      swapped = true;
    }
    const PackResult result = PackOne(node, packet, today);
    if (result == PackResult::kFailed) break;
    if (result == PackResult::kBusy) busy.insert(packet);
  }
  step.Next(6412);
  if (swapped) external::SwapIn(node.swap_tables());
}

}  // namespace quasp::scan
