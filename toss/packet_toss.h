// What the files that toss one packet share: the packet being tossed and
// the message being read from it.
#pragma once

#include <cstdint>
#include <string>

#include "fido/packet.h"
#include "msgbase/base_store.h"
#include "platform/binary_file.h"
#include "platform/system.h"
#include "toss/find_area.h"
#include "toss/resume_point.h"

namespace quasp::toss {

struct Tossing;

// The packet being tossed.
struct Packet {
  explicit Packet(Tossing& tossing);
  Tossing& t;
  std::string name;
  platform::BinaryFile file;
  fido::PacketHeader header;  // as read from the file
  uint64_t length = 0;
  int32_t messages = 0;  // echomail stored, new and duplicate
  int32_t dupes = 0;
  int checkpoint = 0;
  uint16_t type = 0;   // message type last read
  std::string damage;  // why the packet is damaged, for kDamaged
  double start_seconds = 0;
  ResumeFile& resume;
  // The bases' writes are ordered after RESUME.QSP's while the packet is
  // tossed; the watcher, which knows this packet, goes with it however the
  // toss ends.
  struct Watching {
    Watching(msgbase::BaseStore& store, ResumeFile& resume) : bases(store) {
      bases.WriteAfter(&resume.file());
    }
    ~Watching() { bases.WatchAppends(nullptr); }
    msgbase::BaseStore& bases;
  } watching;
  ResumePoint point;     // the newest checkpoint
  bool resumed = false;  // the point was taken by an interrupted run
  std::string dupe_key;  // built afresh for each message in the same room
  std::string personal;  // "|NAME|" of the message's addressee, same room
  std::string netmail;   // a packed netmail's file, same room
};

// One packed message as read: its header, its strings as kept, the first 200
// bytes of its text, and the time of the last checkpoint (the clock is read
// there, not for every message).
struct Incoming {
  fido::PackedMessageHeader packed;
  std::string to, from, subject, sample;
  platform::LocalTime now{};
};

// A packet's sender is the uplink of the areas it brings, and the address it
// was sent to the local address of those areas.
// A packet's zones stand in one of two places (a plain FTS-0001 packet has
// only the first, a stone-age one neither, and is then of the node's own
// zone), so an area created from it never gets a zone-0 uplink.
AreaOrigin OriginOf(const Packet& p);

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
bool TossNetmail(Packet& p, const Incoming& m, uint64_t message_at);

// One echomail message whose header fields are already in the current
// header; the packet file stands at its text. False when the message makes
// the packet damaged: nothing of it is then stored, counted or dupe-keyed,
// so a later toss of the kept packet takes it as new.
bool TossEchomail(Packet& p, const Incoming& m);

}  // namespace quasp::toss
