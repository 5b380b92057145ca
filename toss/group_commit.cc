#include "toss/group_commit.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "toss/resume_point.h"
#include "toss/tossing.h"

namespace quasp::toss {
namespace {

// COMMIT.QSP: "QGC1" while the group is open, "QGC2" once its mail is
// handed to the system and about to be synced; the dupe serial of the
// group's start (32-bit), the boot id's length (16-bit) and its bytes; a
// "QGC2" record then has the number of bases the group wrote (16-bit), per
// base its number (16-bit), its whole records and its text file's length
// (32-bit each) as the group leaves them, and the dupe serial of the group's
// end (32-bit); then an FNV-1a checksum of all before it. What a "QGC2"
// record names is what the next run checks to tell whether the sync ended.
constexpr char kMagic[4] = {'Q', 'G', 'C', '1'};
constexpr char kDurableMagic[4] = {'Q', 'G', 'C', '2'};
constexpr size_t kMaxBootId = 256;
constexpr size_t kBaseEntrySize = 10;
constexpr const char* kGroupBasesName = "GROUPBAS.QSP";

std::string EncodeRecord(const GroupRecord& r) {
  std::string bytes(r.durable ? kDurableMagic : kMagic, sizeof kMagic);
  platform::PutFixed32(&bytes, static_cast<uint32_t>(r.dupe_serial));
  const std::string id = r.boot_id.substr(0, kMaxBootId);
  platform::PutFixed16(&bytes, static_cast<uint16_t>(id.size()));
  bytes += id;
  if (r.durable) {
    platform::PutFixed16(&bytes, static_cast<uint16_t>(r.bases.size()));
    for (const GroupBase& b : r.bases) {
      platform::PutInt16(&bytes, b.base);
      platform::PutFixed32(&bytes, b.count);
      platform::PutFixed32(&bytes, b.text_length);
    }
    platform::PutFixed32(&bytes, static_cast<uint32_t>(r.dupe_serial_after));
  }
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

std::optional<GroupRecord> DecodeRecord(const std::string& bytes) {
  if (bytes.size() < 14) return std::nullopt;
  const bool durable = bytes.compare(0, 4, kDurableMagic, 4) == 0;
  if (!durable && bytes.compare(0, 4, kMagic, 4) != 0) return std::nullopt;
  const size_t id_length = platform::DecodeFixed16(bytes.data() + 8);
  if (bytes.size() < 10 + id_length + 4) return std::nullopt;
  const size_t body = bytes.size() - 4;
  if (platform::DecodeFixed32(bytes.data() + body) !=
      platform::Fnv1a32(std::string_view(bytes).substr(0, body))) {
    return std::nullopt;
  }
  GroupRecord r;
  r.dupe_serial = platform::DecodeInt32(bytes.data() + 4);
  r.boot_id = bytes.substr(10, id_length);
  r.durable = durable;
  size_t at = 10 + id_length;
  if (!durable) return at == body ? std::optional<GroupRecord>(r) : std::nullopt;
  if (body - at < 2) return std::nullopt;
  const size_t count = platform::DecodeFixed16(bytes.data() + at);
  at += 2;
  if (body - at != count * kBaseEntrySize + 4) return std::nullopt;
  for (size_t i = 0; i < count; ++i, at += kBaseEntrySize) {
    r.bases.push_back({platform::DecodeInt16(bytes.data() + at),
                       platform::DecodeFixed32(bytes.data() + at + 2),
                       platform::DecodeFixed32(bytes.data() + at + 6)});
  }
  r.dupe_serial_after = platform::DecodeInt32(bytes.data() + at);
  return r;
}

std::optional<GroupRecord> ReadRecord() {
  platform::BinaryFile file(kCommitFileName, platform::BinaryFile::Mode::kRead);
  std::string bytes = file.ReadString(static_cast<size_t>(std::min<uint64_t>(file.Length(), 512)));
  file.Close();
  return DecodeRecord(bytes);
}

// The set-aside packets of TEMP, oldest first.
std::vector<std::string> SetAsidePackets(const Tossing& t) {
  std::vector<std::string> names;
  for (const platform::FoundFile& f :
       frame::FindFiles(t.node.settings.temp + "*.TSD", platform::kAttrFiles)) {
    names.push_back(f.name);
  }
  return names;
}

void DeleteCommitFile() {
  frame::DeleteIfExists(kCommitFileName);
  frame::DeleteIfExists(kGroupBasesName);
  platform::SyncDirectoryOf(kCommitFileName);
}

// GROUPBAS.QSP: the numbers of the bases an open group has written so far
// (16-bit each), appended as the group first writes each; never synced and
// never written over, so a full disk or a kill costs at most its last word.
// Only a run that finishes a group killed on this boot reads it, to list the
// group's areas for linking.
std::vector<GroupBase> ReadGroupBases() {
  std::vector<GroupBase> bases;
  if (!platform::PathExists(kGroupBasesName)) return bases;
  platform::BinaryFile file(kGroupBasesName, platform::BinaryFile::Mode::kRead);
  const std::string words = file.ReadString(static_cast<size_t>(file.Length() & ~uint64_t{1}));
  file.Close();
  for (size_t at = 0; at + 2 <= words.size(); at += 2) {
    bases.push_back({platform::DecodeInt16(words.data() + at), 0, 0});
  }
  return bases;
}

// An empty setting is the working directory.
std::string DirectoryOrHere(const std::string& setting) { return setting.empty() ? "." : setting; }

// The interrupted run was killed on this boot: what it wrote is in the
// system, only not yet on disk.
// The areas of the bases a group wrote are listed for linking: the run
// that wrote them was stopped before it could say so.
void ListForLinking(Tossing& t, const std::vector<GroupBase>& bases) {
  if (bases.empty()) return;
  config::AreaTable& table = t.node.areas;
  for (int i = 1; i <= table.count(); ++i) {
    for (const GroupBase& b : bases) {
      if (table.area(i).BaseNumber == b.base) table.needs_linking[i] = true;
    }
  }
  msgbase::SaveLinkList(t.node.areas);
}

void FinishInterruptedGroup(Tossing& t, const std::vector<std::string>& packets) {
  frame::StepScope step(5461);
  const config::Settings& cfg = t.node.settings;
  ListForLinking(t, ReadGroupBases());
  platform::SyncFileSystemOf(DirectoryOrHere(cfg.msgbase));
  platform::SyncFileSystemOf(DirectoryOrHere(cfg.system));
  for (const std::string& name : packets) frame::DeleteIfExists(cfg.temp + name);
  if (!packets.empty()) {
    platform::SyncDirectoryOf(cfg.temp + packets.front());
    frame::LogAndShow(std::to_string(packets.size()) +
                      " packet(s) tossed by an interrupted run, now on disk and deleted.");
  }
  DeleteCommitFile();
}

// How the bases the group wrote stand, its writes handed to the system.
std::vector<GroupBase> EndStateOf(msgbase::BaseStore& store, const std::set<int>& bases) {
  std::vector<GroupBase> state;
  for (const int base : bases) {
    const msgbase::BaseSize size = store.SizeOf(base);
    state.push_back(
        {static_cast<int16_t>(base), size.count, static_cast<uint32_t>(size.text_length)});
  }
  return state;
}

// Whether the bases and dupe keys a "QGC2" record names are on disk as the
// group left them (another program may have appended since).
bool ReachedTheDisk(const Tossing& t, const GroupRecord& record) {
  for (const GroupBase& b : record.bases) {
    const msgbase::BaseSize size = t.node.bases.SizeOf(b.base);
    if (!size.exists || size.count < b.count || size.text_length < b.text_length) {
      return false;
    }
  }
  return t.node.dupes.Serial() >= record.dupe_serial_after;
}

// The group's mail is on disk: only its set-aside packets were left.
void DeleteCommittedPackets(const Tossing& t, const std::vector<std::string>& packets) {
  frame::StepScope step(5469);
  const config::Settings& cfg = t.node.settings;
  for (const std::string& name : packets) frame::DeleteIfExists(cfg.temp + name);
  if (!packets.empty()) {
    platform::SyncDirectoryOf(cfg.temp + packets.front());
    frame::LogAndShow(std::to_string(packets.size()) +
                      " packet(s) whose mail an interrupted run put on disk deleted.");
  }
  DeleteCommitFile();
}

// Every area that received mail so far needs linking, saved with the
// commit: a run stopped later still links what this one stored.
void SaveLinksOfTossedAreas(Tossing& t) {
  config::AreaTable& table = t.node.areas;
  for (int i = 1; i <= table.count(); ++i) {
    if (table.tossed[i] != 0) table.needs_linking[i] = true;
  }
  msgbase::SaveLinkList(t.node.areas);
}

// A header may have reached the disk without its text: every base of the
// area table loses such records at its end before the packets are tossed
// again, and that is on disk before COMMIT.QSP goes.
void DropRecordsWithoutText(const Tossing& t) {
  const config::AreaTable& areas = t.node.areas;
  int32_t dropped = 0;
  for (int i = 1; i <= areas.count(); ++i) {
    const config::AreaRecord& area = areas.area(i);
    if (area.BaseNumber <= 0) continue;
    const int32_t n = t.node.bases.DropMessagesPastText(area.BaseNumber);
    if (n == 0) continue;
    dropped += n;
    frame::LogAndShow(area.AreaTag + ": " + std::to_string(n) +
                      " msg(s) whose text the restart lost dropped, to be tossed again");
  }
  t.node.bases.Close();
  if (dropped > 0) platform::SyncFileSystemOf(DirectoryOrHere(t.node.settings.msgbase));
}

// The system restarted before the interrupted run's group was on disk: its
// packets are tossed again from their start, with the dupe keys as they stood
// when the group opened.
void RedoInterruptedGroup(Tossing& t, const std::optional<GroupRecord>& record,
                          const std::vector<std::string>& packets) {
  frame::StepScope step(5462);
  const config::Settings& cfg = t.node.settings;
  if (record) {
    t.node.dupes.RollBack(record->dupe_serial);
    // The checkpoint's position may be past mail that did not reach the disk.
    frame::DeleteIfExists(kResumeFileName);
    DropRecordsWithoutText(t);
  }
  step.Next(5463);
  for (const std::string& name : packets) {
    std::string target = name.substr(0, name.size() - 3) + "PKT";
    for (int n = 0; platform::PathExists(cfg.temp + target); ++n) {
      const std::string digits = std::to_string(n);
      target = "TS" + std::string(6 - std::min<size_t>(6, digits.size()), '0') + digits + ".PKT";
    }
    platform::RenameFile(cfg.temp + name, cfg.temp + target);
  }
  step.Next(5464);
  platform::SyncFileSystemOf(DirectoryOrHere(cfg.system));
  if (!packets.empty()) platform::SyncDirectoryOf(cfg.temp + packets.front());
  if (!packets.empty() || record) {
    t.group.tossed_again = true;
    frame::LogAndShow("The system restarted during an interrupted toss: " +
                      std::to_string(packets.size()) + " packet(s) tossed again.");
  }
  DeleteCommitFile();
}

}  // namespace

std::string SetAsideName(const std::string& packet) {
  const size_t dot = packet.rfind('.');
  return (dot == std::string::npos ? packet : packet.substr(0, dot)) + ".TSD";
}

void OpenGroup(Tossing& t) {
  Group& g = t.group;
  if (g.open) return;
  frame::StepScope step(5460);
  GroupRecord record;
  record.dupe_serial = t.node.dupes.Serial();
  record.boot_id = platform::BootId();
  // Everything before the group is on disk: the last commit synced it, or
  // the recovery at the start of the run did.
  frame::DeleteIfExists(kGroupBasesName);  // of a group before, in a run stopped at its end
  platform::BinaryFile file(kCommitFileName, platform::BinaryFile::Mode::kCreate);
  file.Write(EncodeRecord(record));
  file.Sync();
  file.Close();
  platform::SyncDirectoryOf(kCommitFileName);
  g.open = true;
  g.record = record;
  g.opened = std::chrono::steady_clock::now();
  g.bytes = 0;
  g.set_aside.clear();
}

void SetAside(Tossing& t, const std::string& name, uint64_t bytes) {
  Group& g = t.group;
  frame::StepScope step(5465);
  // The mail reaches the system before the packet stops being a packet to
  // toss: a run killed after this finds it there.
  t.node.bases.Flush();
  t.node.dupes.HandToSystem();
  const std::string& temp = t.node.settings.temp;
  const std::string aside = SetAsideName(name);
  platform::ReplaceFile(temp + name, temp + aside);
  g.set_aside.push_back(aside);
  g.bytes += bytes;
  const std::chrono::duration<double> age = std::chrono::steady_clock::now() - g.opened;
  if (g.bytes >= kGroupBytes || age.count() >= kGroupSeconds) CommitGroup(t);
}

void CommitGroup(Tossing& t) {
  Group& g = t.group;
  if (!g.open) return;
  frame::StepScope step(5466);
  // The bases, their new files and the dupe keys on disk, and the areas
  // they need linked; then COMMIT.QSP says so, on disk before the packets
  // go, so a restart at any point after neither tosses them again nor
  // takes back their dupe keys; COMMIT.QSP last, once their deletion is on
  // disk too.
  SaveLinksOfTossedAreas(t);
  t.node.bases.Flush();
  t.node.dupes.HandToSystem();
  g.record.durable = true;
  g.record.bases = EndStateOf(t.node.bases, g.bases);
  g.record.dupe_serial_after = t.node.dupes.Serial();
  platform::ReplaceWholeFile(kCommitFileName, EncodeRecord(g.record));
  platform::SyncDirectoryOf(kCommitFileName);
  // The dupe keys first, then every base in one sync of their file system:
  // a sync cut short leaves either no base of the group on disk, which the
  // next run finds and tosses the group again, or all of them.
  t.node.dupes.Flush();
  if (!g.bases.empty()) platform::SyncFileSystemOf(DirectoryOrHere(t.node.settings.msgbase));
  t.node.bases.Sync();
  const std::string& temp = t.node.settings.temp;
  step.Next(5467);
  for (const std::string& name : g.set_aside) platform::DeleteFile(temp + name);
  if (!g.set_aside.empty()) platform::SyncDirectoryOf(temp + g.set_aside.front());
  DeleteCommitFile();
  g.open = false;
  g.set_aside.clear();
  g.bases.clear();
  g.bytes = 0;
}

void NoteGroupBase(Tossing& t, int base) {
  Group& g = t.group;
  if (!g.open || !g.bases.insert(base).second) return;
  frame::StepScope step(5470);
  char word[2];
  platform::EncodeFixed16(word, static_cast<uint16_t>(base));
  platform::AppendWhole(kGroupBasesName, std::string_view(word, sizeof word));
}

void RecoverGroup(Tossing& t) {
  frame::StepScope step(5468);
  const std::vector<std::string> packets = SetAsidePackets(t);
  if (!platform::PathExists(kCommitFileName)) {
    // Set-aside packets without their record (copied here, or a record
    // lost): tossing them again loses nothing.
    if (!packets.empty()) RedoInterruptedGroup(t, std::nullopt, packets);
    return;
  }
  const std::optional<GroupRecord> record = ReadRecord();
  // A system that does not tell its boot (no /proc) cannot tell a restart
  // from a kill: its groups count as not on disk, since deleting packets
  // whose mail a power cut took would lose it.
  const std::string boot = platform::BootId();
  if (record && record->durable && ReachedTheDisk(t, *record)) {
    // The group's mail was on disk before its first packet went.
    DeleteCommittedPackets(t, packets);
  } else if (record ? !boot.empty() && record->boot_id == boot : packets.empty()) {
    // Killed on this boot; or the record itself was cut short while it was
    // written, before the group wrote anything.
    FinishInterruptedGroup(t, packets);
  } else {
    RedoInterruptedGroup(t, record, packets);
  }
}

}  // namespace quasp::toss
