#include "scan/outbound_packet.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "frame/location_codes.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::scan {
namespace {

constexpr int64_t kNameSpace = 0x1000000;  // six hexadecimal digits

// Where the messages of a packet's bytes end: after the last whole message,
// and whether the marker follows it there.
struct PacketWalk {
  size_t whole_end = 0;
  int whole_messages = 0;
  bool marked = false;
};

PacketWalk WalkPacket(const std::string& bytes) {
  PacketWalk walk;
  size_t pos = fido::kPacketHeaderSize;
  walk.whole_end = pos;
  while (pos + 2 <= bytes.size()) {
    const uint16_t type = platform::DecodeFixed16(&bytes[pos]);
    if (type == 0) {
      walk.marked = true;
      return walk;
    }
    if (type != fido::kPackedMessageType || pos + fido::kPackedHeaderSize > bytes.size()) break;
    size_t p = pos + fido::kPackedHeaderSize;
    bool whole = true;
    for (int field = 0; field < 4 && whole; ++field) {  // to, from, subject, text
      const size_t nul = bytes.find('\0', p);
      if (nul == std::string::npos) whole = false;
      p = nul + 1;
    }
    if (!whole) break;
    pos = p;
    walk.whole_end = pos;
    ++walk.whole_messages;
  }
  return walk;
}

}  // namespace

std::string PacketNameAt(int day, int64_t twentieths) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06llX",
                static_cast<unsigned long long>(twentieths % kNameSpace));
  char name[16];
  std::snprintf(name, sizeof name, "%02d%s.PKT", day % 100, digits);
  return name;
}

fido::PacketHeader OutboundPacketHeader(const config::AreaRecord& area,
                                        const platform::LocalTime& now) {
  return fido::NewPacketHeader(area.Aka, area.Uplink, now);
}

platform::BinaryFile& PacketList::SelectPacket(const config::AreaRecord& area) {
  frame::StepScope step(6301);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PacketEntry& e = entries_[i];
    if (e.zone == area.Uplink.zone && e.net == area.Uplink.net && e.node == area.Uplink.node &&
        e.point == area.Uplink.point) {
      if (!(open_.IsOpen() && open_index_ == i)) {
        step.Next(6302);
        open_.Close();
        open_.Open(e.name, platform::BinaryFile::Mode::kReadWrite);
        open_index_ = i;
      }
      open_.Seek(open_.Length());
      return open_;
    }
  }

  step.Next(6303);
  open_.Close();
  const platform::LocalTime now = platform::Now();
  PacketEntry entry{"", area.Uplink.zone, area.Uplink.net, area.Uplink.node, area.Uplink.point};
  // A name already taken (an older packet, one made in the same twentieth
  // of a second, one an earlier run of the day gave) is never reused.
  const int64_t first = node::TwentiethsOfDay(now);
  auto taken = [&](int64_t t) {
    if (t - first >= kNameSpace)
      platform::Raise(platform::kPathFileAccess, PacketNameAt(now.day, t));
    const std::string name = PacketNameAt(now.day, t);
    return ids_.packets_named.count(name) != 0 || platform::PathExists(name);
  };
  // Each name is recorded as given before the packet is made, so a killed
  // run cannot lend it to a later one; one that appeared meanwhile is skipped.
  do {
    entry.name = PacketNameAt(now.day, ids_.NextPacketTwentieths(now, taken));
  } while (!open_.TryCreateExclusive(entry.name));
  step.Next(6304);
  char header[fido::kPacketHeaderSize];
  fido::EncodePacketHeader(OutboundPacketHeader(area, now), header);
  open_.Write(header, sizeof header);
  open_.Flush();
  // The packet's name is on disk before any header says a message went out
  // in it.
  platform::SyncDirectoryOf(entry.name);
  ids_.packets_named.insert(entry.name);
  entries_.push_back(entry);
  open_index_ = entries_.size() - 1;
  return open_;
}

void PacketList::SyncSelected() {
  frame::StepScope step(6310);
  if (open_.IsOpen()) open_.Sync();
}

void PacketList::CloseOffPackets() {
  frame::StepScope step(6306);
  open_.Close();
  for (const PacketEntry& e : entries_) {
    platform::BinaryFile file(e.name, platform::BinaryFile::Mode::kReadWrite);
    file.Seek(file.Length());
    file.Write(fido::kEndOfPacket);
    file.Sync();
    file.Close();
    ids_.packets_closed.insert(e.name);
  }
}

LeftoverResult CloseOffLeftover(const node::OutboundIds& ids, const std::string& name) {
  frame::StepScope step(6307);
  if (ids.packets_closed.count(name) != 0) return {};
  std::string bytes;
  {
    platform::BinaryFile file(name, platform::BinaryFile::Mode::kRead);
    bytes = file.ReadString(file.Length());
  }
  LeftoverResult result;
  if (bytes.size() < fido::kPacketHeaderSize) {
    step.Next(6308);
    platform::DeleteFile(name);
    result.state = LeftoverState::kNoHeader;
    return result;
  }
  const PacketWalk walk = WalkPacket(bytes);
  result.whole_messages = walk.whole_messages;
  if (walk.marked) return result;

  step.Next(6309);
  result.state =
      walk.whole_end == bytes.size() ? LeftoverState::kMarkerAdded : LeftoverState::kCutBack;
  platform::BinaryFile file(name, platform::BinaryFile::Mode::kReadWrite);
  file.Truncate(walk.whole_end);
  file.Seek(walk.whole_end);
  file.Write(fido::kEndOfPacket);
  file.Sync();
  file.Close();
  return result;
}

}  // namespace quasp::scan
