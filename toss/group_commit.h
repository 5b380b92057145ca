// Group commit: the mail of many packets is made durable by one round of
// syncs, not one per packet. A packet whose messages are all written (handed
// to the system, not yet synced) is set aside as name.TSD instead of being
// deleted; committing the group syncs the bases and the dupe keys, then
// deletes the packets set aside. A group is committed at the end of every
// pass over TEMP, once its packets reach 64 MB, two seconds after it opened,
// and before a damaged packet is kept as .BAD.
//
// COMMIT.QSP, written and synced when a group opens, names the boot of the
// system and how many dupe keys the database held then (all of them on disk).
// Committing saves the list of areas that need linking, replaces COMMIT.QSP
// by one that names the end state of every base the group wrote and of the
// dupe keys, syncs the dupe keys and then the bases in one sync of their
// file system, and only then deletes the packets.
// What the next run finds tells it what happened:
// - a sync begun and every base and the dupe keys on disk as named: only
//   its packets were left; they are deleted, and the dupe keys stay,
//   whatever boot it is. Otherwise as for an open group:
// - the same boot: the run was killed, and everything it wrote is still in
//   the system. The run syncs it and deletes the packets set aside, so none
//   is tossed again.
// - another boot: what was not synced may be gone. The run rolls the dupe
//   keys back to the group's start, drops the checkpoint, and tosses the
//   packets set aside again. No message is lost; one whose copy survived the
//   restart is stored a second time, and a record whose header survived
//   without its text is cut off first.
// - a boot the system does not tell (an empty boot id): taken as another
//   boot, since a kill cannot be told from a restart then.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "msgbase/run_state.h"

namespace quasp::toss {

struct Tossing;

using msgbase::kCommitFileName;
inline constexpr uint64_t kGroupBytes = 64ull << 20;
inline constexpr double kGroupSeconds = 2.0;

struct GroupBase {
  int16_t base = 0;
  uint32_t count = 0;
  uint32_t text_length = 0;
};

// COMMIT.QSP's record.
struct GroupRecord {
  int32_t dupe_serial = 0;
  std::string boot_id;
  bool durable = false;  // "QGC2": the group's end state below is being synced
  std::vector<GroupBase> bases;
  int32_t dupe_serial_after = 0;
};

// The group of a toss, open or not.
struct Group {
  bool open = false;
  GroupRecord record;
  std::set<int> bases;  // written since the group opened
  std::chrono::steady_clock::time_point opened;
  uint64_t bytes = 0;
  std::vector<std::string> set_aside;  // names in TEMP, in the order tossed
  // Whether RecoverGroup had packets tossed again after a restart: netmail
  // files they wrote may be on disk while their dupe keys were rolled back.
  bool tossed_again = false;
};

// Before a packet writes anything: opens a group when none is open.
void OpenGroup(Tossing& t);
// The packet `name` of TEMP (`bytes` long) has every message written: its
// mail is handed to the system and the packet set aside as name.TSD. The
// group is committed when it has grown to its bounds.
void SetAside(Tossing& t, const std::string& name, uint64_t bytes);
// Makes the group's mail durable and deletes its packets; nothing when no
// group is open.
void CommitGroup(Tossing& t);
// Base `base` is written in the open group: its end state is checked after
// a restart that finds the group's sync begun.
void NoteGroupBase(Tossing& t, int base);
// At the start of a toss: finishes, or undoes, the group of an interrupted
// run (see above).
void RecoverGroup(Tossing& t);

// The name a packet is set aside under.
std::string SetAsideName(const std::string& packet);

}  // namespace quasp::toss
