/*
 * Moves netmail waiting in the netmail directory into packets for a mailer, adding to a packet
 * already there. Messages are grouped by the packet they belong in; a group is written as a whole
 * new packet beside the old one, recorded in a note file, renamed into place and then marked in
 * the netmail directory. A run that finds a note at its start uses it to decide whether the
 * earlier packet got into place. Groups whose node is busy stay as they are for a later run.
 */
#include "bso/netmail_packing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

#include "bso/netmail_route.h"
#include "bso/node_outlet.h"
#include "bso/outgoing_netmail.h"
#include "fido/stored_message.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::bso {
namespace {

constexpr size_t kChecksumSize = 4;

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FailOn(const std::string& path) { platform::RaiseFileErrno(errno, path, path); }

// `bytes` as the whole new file `path`, durable.
void WriteHostFile(const std::string& path, const std::string& bytes) {
  frame::StepScope step(6802);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) FailOn(path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // write may take only part of the bytes, so the loop goes on from `done`. A result of 0 is
    // reported as a full disk, as it could otherwise loop forever.
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(path.c_str());
      // close and unlink may change errno, and FailOn reads it.
      errno = err;
      FailOn(path);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = err;
    FailOn(path);
  }
  ::close(fd);
}

// Deletes a packed Kill/Sent message, marks any other one Sent. A message
// gone already was handled by the run that was killed.
void MarkPacked(const std::string& netmail_dir, const std::string& name) {
  frame::StepScope step(6803);
  const std::string dos = netmail_dir + name;
  if (!platform::PathExists(dos)) return;
  const fido::StoredMessageHeader header = fido::ReadStoredHeader(dos);
  if (header.attribute & fido::kMsgKillSent) {
    platform::DeleteFile(dos);
    platform::SyncDirectoryOf(dos);
    return;
  }
  if (header.attribute & fido::kMsgSent) return;
  step.Next(6804);
  platform::BinaryFile file(dos, platform::BinaryFile::Mode::kReadWrite);
  std::string attribute;
  // The Sent bit is added to the bits already set, and just the two bytes of the attribute are
  // rewritten in place.
  platform::PutFixed16(&attribute, header.attribute | fido::kMsgSent);
  file.Seek(fido::stored_header::kAttribute);
  file.Write(attribute);
  file.Sync();
  file.Close();
}

// The note goes last: a run killed halfway leaves it, and the next one repeats the marking, which
// passes over messages already deleted or marked Sent.
void MarkAllPacked(const std::string& netmail_dir, const NetmailNote& note) {
  for (const std::string& name : note.names) MarkPacked(netmail_dir, name);
  frame::StepScope step(6805);
  platform::DeleteFile(kNetmailNoteName);
}

void FinishInterruptedPacking(const std::string& netmail_dir) {
  frame::StepScope step(6806);
  if (!platform::PathExists(kNetmailNoteName)) return;
  platform::BinaryFile file(kNetmailNoteName, platform::BinaryFile::Mode::kRead);
  const std::optional<NetmailNote> note = DecodeNetmailNote(file.ReadString(file.Length()));
  file.Close();
  // The test is that the temporary is gone, not that the packet is there, because a mailer may
  // have sent and removed the packet since.
  if (note && !platform::PathExists(note->temporary)) {
    // The packet holds them: what is left is the marking.
    MarkAllPacked(netmail_dir, *note);
    return;
  }
  step.Next(6807);
  // Never renamed into place: the messages go again.
  if (note && ::unlink(note->temporary.c_str()) != 0 && errno != ENOENT) FailOn(note->temporary);
  platform::DeleteFile(kNetmailNoteName);
}

// What a packet already waiting holds without its end marker; nothing for
// a file that is no packet ending in one (it is left to the sysop).
std::optional<std::string> OpenPacketBody(const std::string& path) {
  // An empty string means a new packet is to be started, nullopt a file not to be touched. An
  // empty file on disk is too short for a header and counts as the latter.
  if (!platform::PathExists(path)) return std::string();
  std::string bytes = ReadHostFile(path);
  if (bytes.size() < fido::kPacketHeaderSize + fido::kEndOfPacket.size() ||
      bytes.compare(bytes.size() - 2, 2, fido::kEndOfPacket) != 0) {
    return std::nullopt;
  }
  // New messages must follow the old ones directly, so the two bytes of the end marker come off
  // here and PackBatch adds them again after the last message.
  bytes.resize(bytes.size() - 2);
  return bytes;
}

// The first own address in the receiver's zone wins, else the first of the list; an empty list
// gives a default address.
fido::Address OwnAddressFor(const std::vector<fido::Address>& own, const fido::Address& to) {
  for (const fido::Address& a : own) {
    if (a.zone == to.zone) return a;
  }
  return own.empty() ? fido::Address{} : own.front();
}

struct Batch {
  NetmailTarget target;
  std::vector<OutgoingNetmail> messages;
};

// True when the batch was left for the sysop (a file in the way of its
// packet).
bool PackBatch(const config::Settings& cfg, const OutboundPaths& paths,
               const std::vector<fido::Address>& own, const Batch& batch) {
  frame::StepScope step(6808);
  const NodeOutlet outlet(paths, batch.target.node, cfg.outbound_style.busy_age_minutes);
  if (!outlet.held()) {
    outlet.ReportBusy(std::to_string(batch.messages.size()) + " netmail(s)");
    return false;
  }
  const std::string packet = PacketFileName(outlet.stem(), batch.target.flavour);
  std::optional<std::string> body = OpenPacketBody(packet);
  if (!body) {
    frame::LogAndShow("? " + packet + " is no whole packet; netmail for " +
                      fido::NodeText(batch.target.node) + " left for a later run");
    return true;
  }
  if (body->empty()) {
    char header[fido::kPacketHeaderSize];
    fido::EncodePacketHeader(NetmailPacketHeader(OwnAddressFor(own, batch.target.node),
                                                 batch.target.node, platform::Now()),
                             header);
    body->assign(header, sizeof header);
  }
  NetmailNote note{packet + ".qtmp", {}};
  for (const OutgoingNetmail& m : batch.messages) {
    *body += fido::EncodePackedMessage(PackedFrom(m));
    note.names.push_back(m.name);
    frame::LogAndShow("Netmail " + m.name + " to " + fido::NodeText(m.to) + " packed into " +
                      packet);
  }
  *body += fido::kEndOfPacket;

  step.Next(6809);
  // Until the rename the old packet stays as it was, so a kill here, before the note, leaves the
  // messages unmarked and they are packed again.
  WriteHostFile(note.temporary, *body);
  // The temporary's name is on disk before the note that says its absence
  // means it was renamed into place.
  platform::SyncDirectoryOf(note.temporary);
  platform::ReplaceWholeFile(kNetmailNoteName, EncodeNetmailNote(note));
  step.Next(6810);
  if (::rename(note.temporary.c_str(), packet.c_str()) != 0) FailOn(packet);
  platform::SyncDirectoryOf(packet);
  MarkAllPacked(cfg.netmail, note);
  return false;
}

}  // namespace

std::string EncodeNetmailNote(const NetmailNote& note) {
  std::string bytes = note.temporary + '\0';
  for (const std::string& name : note.names) bytes += name + '\0';
  // The checksum covers the bytes before it and is computed before the call appends to them.
  // "/o/x.out.qtmp" and "1.MSG" take 14 and 6 bytes with their zero bytes, 24 in all with the
  // checksum.
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

std::optional<NetmailNote> DecodeNetmailNote(const std::string& whole) {
  if (whole.size() < kChecksumSize + 1) return std::nullopt;
  const std::string bytes = whole.substr(0, whole.size() - kChecksumSize);
  if (platform::DecodeFixed32(whole.data() + bytes.size()) != platform::Fnv1a32(bytes) ||
      bytes.back() != '\0') {
    return std::nullopt;
  }
  NetmailNote note;
  size_t start = bytes.find('\0');
  note.temporary = bytes.substr(0, start);
  if (note.temporary.empty() || note.temporary[0] != '/') return std::nullopt;
  for (++start; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    std::string name = bytes.substr(start, end - start);
    // The name is joined to the netmail directory and the file there may be deleted, so one that
    // is not bare rejects the whole note.
    if (!frame::IsBareFileName(name)) return std::nullopt;
    note.names.push_back(std::move(name));
    start = end + 1;
  }
  return note;
}

bool PackNetmail(const config::Settings& cfg, const config::AreaTable& areas,
                 const std::vector<fido::Address>& own) {
  frame::StepScope step(6811);
  const OutboundPaths paths = PathsOf(cfg, own);
  RemoveLeftFlags(paths.directory);
  // Must come before the messages are listed: those already in a finished packet still look unsent
  // until marked, and would be packed a second time.
  FinishInterruptedPacking(cfg.netmail);
  const std::optional<fido::Address> route = ChooseRoute(cfg.outbound_style, areas, own);

  step.Next(6812);
  // Batches by packet, in the order of their first message.
  std::vector<Batch> batches;
  std::map<std::string, size_t> batch_of;
  bool left_for_sysop = false;
  for (const platform::FoundFile& f :
       platform::FindMatching(cfg.netmail + "*.MSG", platform::kAttrFiles)) {
    const fido::StoredMessageHeader h = fido::ReadStoredHeader(cfg.netmail + f.name);
    if (!WaitsToBeSent(h.attribute)) continue;
    OutgoingNetmail message = ReadOutgoing(cfg.netmail, f.name, paths.main_zone);
    const std::optional<NetmailTarget> target = TargetOf(message.to, h.attribute, route, own);
    if (!target) {
      frame::LogAndShow("? No route for netmail " + f.name + " to " + fido::NodeText(message.to) +
                        " (no ROUTE, no UPLINK); left in NETMAIL");
      left_for_sysop = true;
      continue;
    }
    const std::string key = PacketFileName(NodeStem(paths, target->node), target->flavour);
    // emplace leaves an existing entry alone, so a third message with the first one's key still
    // gets index 0 and joins that batch.
    auto [it, added] = batch_of.emplace(key, batches.size());
    if (added) batches.push_back({*target, {}});
    batches[it->second].messages.push_back(std::move(message));
  }
  // One batch at a time, since they share one note file name: a packed batch has its note deleted
  // before the next begins.
  for (const Batch& batch : batches) {
    if (PackBatch(cfg, paths, own, batch)) left_for_sysop = true;
  }
  return left_for_sysop;
}

}  // namespace quasp::bso
