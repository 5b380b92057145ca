// The toss run. Every external program (the unpacker, RUNBEFORETOSS) runs
// with the large tables swapped out to SWAP.QSP, and is judged only by what it
// leaves behind: a bundle counts as unpacked when packets appeared in TEMP.
#include "toss/toss_run.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/area_config.h"
#include "config/area_table.h"
#include "config/golded_area.h"
#include "config/settings.h"
#include "dupes/dupe_database.h"
#include "external/external_program.h"
#include "frame/console.h"
#include "frame/error_handler.h"
#include "frame/files.h"
#include "frame/location_codes.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/dos_path.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "toss/bundle_unpack.h"
#include "toss/find_area.h"
#include "toss/group_commit.h"
#include "toss/netmail_import.h"
#include "toss/resume_point.h"
#include "toss/temp_names.h"
#include "toss/toss_packet.h"
#include "toss/tossing.h"
#include "toss/unpack_failures.h"

namespace quasp::toss {

using frame::Step;

namespace {

// The file name list holds 500 names; a pass takes at most that many.
constexpr size_t kPacketsPerPass = 500;

struct FoundName {
  std::string name;
  uint32_t size = 0;
};

std::vector<FoundName> ListFiles(const std::string& pattern, size_t limit) {
  std::vector<FoundName> found;
  for (const platform::FoundFile& f : frame::FindFiles(pattern, platform::kAttrFiles)) {
    if (found.size() == limit) break;
    found.push_back({f.name, f.size});
  }
  return found;
}

// One pass over TEMP: the packets present when it starts, at most 500.
// Returns true when the list was full, so more packets may be waiting.
bool TossOnePass(Tossing& t) {
  frame::StepScope step(5401);
  msgbase::SetBar(4, 0);
  SecureTempPackets(t.node);
  std::vector<FoundName> packets = ListFiles(t.node.settings.temp + "*.PKT", kPacketsPerPass);
  // The packet an interrupted run was in goes first: tossing another one
  // first would replace its checkpoint.
  if (std::optional<ResumePoint> point = ResumeFile::Read()) {
    auto it = std::find_if(packets.begin(), packets.end(),
                           [&point](const FoundName& f) { return f.name == point->packet; });
    if (it != packets.end()) std::rotate(packets.begin(), it, it + 1);
  }
  TossTotals& totals = t.totals;
  totals.total_bytes = 0;
  for (const FoundName& p : packets) totals.total_bytes += p.size;
  totals.bytes_begun = 0;
  for (const FoundName& p : packets) TossPacket(t, p.name);
  // The pass's mail on disk before anything else runs (an unpacker, the
  // next pass's listing).
  CommitGroup(t);
  return packets.size() == kPacketsPerPass;
}

// The directory a setting names, with links resolved; "" when it does not
// exist. An empty setting is the working directory.
std::string RealDirectory(const std::string& setting) {
  char resolved[PATH_MAX];
  const std::string host = platform::HostPath(setting);
  return realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Packets in the working directory are the scanner's outbound ones, and
// TEMP's are tossed anyway: neither is taken from when INBOUND names it.
bool InboundPacketsTaken(const config::Settings& cfg) {
  const std::string inbound = RealDirectory(cfg.inbound);
  return !inbound.empty() && inbound != RealDirectory("") && inbound != RealDirectory(cfg.temp);
}

// Where packets from an INBOUND on another file system are copied before
// they take their names in TEMP; it is there only while one is moved.
constexpr const char* kArrivingName = "ARRIVING";
std::string Holding(const config::Settings& cfg) { return cfg.temp + kArrivingName + "\\"; }

// A name TEMP has no entry of: `name` itself, else IN000000.PKT onwards.
std::string FreeTempName(const config::Settings& cfg, const std::string& name) {
  std::string target = name;
  for (int n = 0; platform::PathExists(cfg.temp + target); ++n) {
    const std::string digits = std::to_string(n);
    target = "IN" + std::string(6 - std::min<size_t>(6, digits.size()), '0') + digits + ".PKT";
  }
  return target;
}

// The packets a run stopped in the middle of a move from another file
// system left whole in the holding directory go on to TEMP; the rest of
// what it left is put right there (see platform::MoveFile).
void PlaceHeldPackets(const config::Settings& cfg) {
  frame::StepScope step(5437);
  const std::string holding = Holding(cfg);
  if (!platform::PathExists(holding)) return;
  for (const std::string& name : platform::SettleHeldMoves(cfg.inbound, holding)) {
    step.Next(5438);
    const std::string target = FreeTempName(cfg, name);
    frame::LogAndShow("Packet " + frame::ShownPath(cfg.inbound + name) +
                      ", moved to TEMP for tossing.");
    platform::RenameFile(holding + name, cfg.temp + target);
    platform::SyncDirectoryOf(cfg.temp + target);
    platform::SyncDirectoryOf(holding + name);
  }
  platform::RemoveDirectoryIfEmpty(holding);
}

// Plain packets a mailer (binkd) leaves in INBOUND go to TEMP, where they
// are tossed with the rest. A move keeps their times, so they are tossed in
// the order they arrived; a name TEMP already holds gets a free one. INBOUND
// may be on another file system than TEMP (a partition of its own, binkd's
// on a tmpfs): the packet is copied then, each step leaving it whole in one
// of the two places.
void TakeInboundPackets(const config::Settings& cfg) {
  frame::StepScope step(5435);
  PlaceHeldPackets(cfg);
  if (!InboundPacketsTaken(cfg)) return;
  for (const FoundName& p : ListFiles(cfg.inbound + "*.PKT", SIZE_MAX)) {
    step.Next(5436);
    // One that arrived with an unsafe name since INBOUND was made safe
    // waits for the next run, which renames it aside.
    if (!IsSafeTempName(p.name)) continue;
    const std::string target = FreeTempName(cfg, p.name);
    frame::LogAndShow("Packet " + frame::ShownPath(cfg.inbound + p.name) + ", " +
                      std::to_string(p.size) + " bytes, moved to TEMP for tossing.");
    platform::MoveFile(cfg.inbound + p.name, cfg.temp + target, Holding(cfg));
  }
  platform::RemoveDirectoryIfEmpty(Holding(cfg));
}

// A bundle that gave no packets stays in INBOUND for the next run, which may
// have a working unpacker; after its third failing run it is renamed to
// name.BAD, which is no bundle name, so it stops being retried.
void KeepFailedBundle(Tossing& t, const std::string& bundle, uint32_t size) {
  const config::Settings& cfg = t.node.settings;
  frame::StepScope step(5433);
  t.node.NoteInputLeftForSysop();
  const int failures = CountUnpackFailure(bundle, size);
  if (failures < kUnpackRunsBeforeBad) {
    frame::LogAndShow("? Bundle " + frame::ShownPath(cfg.inbound + bundle) +
                      " kept in INBOUND; failed runs: " + std::to_string(failures) + " of " +
                      std::to_string(kUnpackRunsBeforeBad));
    return;
  }
  step.Next(5434);
  std::string bad = bundle + ".BAD";
  for (int n = 1; platform::PathExists(cfg.inbound + bad); ++n) {
    bad = bundle + "." + std::to_string(n) + ".BAD";
  }
  platform::RenameFile(cfg.inbound + bundle, cfg.inbound + bad);
  ForgetUnpackFailure(bundle);
  frame::LogAndShow("? Bundle failed to unpack in " + std::to_string(failures) +
                    " runs; renamed to " + frame::ShownPath(cfg.inbound + bad));
}

void UnpackBundle(Tossing& t, const std::string& bundle, uint32_t size) {
  const config::Settings& cfg = t.node.settings;
  frame::StepScope step(5403);
  frame::LogAndShow("Unpacking " + frame::ShownPath(cfg.inbound + bundle) + ", " +
                    std::to_string(size) + " bytes.");
  if (!UnpackIntoTemp(t.node, bundle)) {
    frame::LogAndShow("? Error unpacking, or no *.PKT files present in bundle.");
    KeepFailedBundle(t, bundle, size);
    return;
  }
  ForgetUnpackFailure(bundle);
  const std::string& before = cfg.run_before_toss;
  if (!before.empty()) {
    step.Next(5405);
    frame::LogAndShow("Executing " + before);
    external::RunExternal("RUNBEFORETOSS", before, cfg.external_timeout, t.node.swap_tables());
  }
  TossAllPackets(t);
}

void LogAreaResults(Tossing& t) {
  frame::StepScope step(5406);
  msgbase::ShowAreaTag("");
  config::AreaTable& table = t.node.areas;
  for (int i = 1; i <= table.count(); ++i) {
    if (table.tossed[i] == 0) continue;
    // Right-aligned in four; a longer count is written whole.
    std::string count = std::to_string(table.tossed[i]);
    if (count.size() < 4) count.insert(0, 4 - count.size(), ' ');
    frame::LogLine("Tossed " + count + " msg(s), area " + table.area(i).AreaTag);
    table.needs_linking[i] = true;
  }
}

void LogTotals(const TossTotals& totals) {
  frame::StepScope step(5407);
  frame::LogAndShow(std::to_string(totals.tossed) + " echomail msg(s) total tossed.");
  if (totals.dupes != 0) {
    frame::LogAndShow(std::to_string(totals.dupes) + " dupe(s) total.");
  }
  int64_t messages = static_cast<int64_t>(totals.tossed) + totals.dupes;
  if (messages != 0 && totals.toss_seconds != 0) {
    frame::LogAndShow("Toss speed: " + std::to_string(messages / totals.toss_seconds) +
                      " msgs/sec.");
  }
}

// The block every tossed text goes through, sized from MAXMSGSIZE.
void AllocateTextBuffer(TextBuffer& text, int32_t max_msg_size) {
  frame::StepScope step(5471);
  if (std::optional<int> error = text.Allocate(max_msg_size)) {
    frame::ReportDosError("Message buffer memory allocation failed", *error);
    throw platform::ProgramEnd{1};
  }
}

// The fields a tossed message never sets start from zero, whatever the
// command of the run left in the header being composed.
void ClearHeaderForToss(msgbase::BaseStore& bases) {
  msgbase::Message& h = bases.Composing();
  h.prev_reply = h.next_reply = h.cost = 0;
  h.attributes = {};
  h.dest = h.orig = {};
}

}  // namespace

bool IsBundleName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 2) return false;
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::string day = frame::UpperCase(ext.substr(0, 2));
  bool weekday = false;
  for (const char* d : kDays) weekday = weekday || day == d;
  const unsigned char last = static_cast<unsigned char>(ext.back());
  if (!weekday) return false;
  if (std::isdigit(last)) return true;
  // Once a day's ten digits are used up, ARCmail goes on with letters
  // (0a1f3c7e.fra). A letter is taken only in a name of that form, eight
  // hexadecimal digits, the day code and one character, so that X.MON or
  // README.SUN stay files of their own.
  const std::string_view stem = name.substr(0, dot);
  return std::isalpha(last) && ext.size() == 3 && stem.size() == 8 &&
         std::all_of(stem.begin(), stem.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

void TossAllPackets(Tossing& t) {
  // A pass lists at most 500 packets; when TEMP holds more, further passes
  // follow until none is left, so no packet waits for the next run. Every
  // packet tossed leaves TEMP (deleted, or renamed to .BAD), so this ends.
  while (TossOnePass(t)) {
  }
}

int TossRun(node::Node& node) {
  Tossing t(node);
  const config::Settings& cfg = node.settings;
  AllocateTextBuffer(t.text, cfg.max_msg_size);
  frame::StepScope step(5411);
  frame::ShowLine("", 15);
  frame::LogAndShow("Toss function.");
  msgbase::DrawProgressBox("PKT ", "Tossing", "Import:", "Dupes:");
  ClearHeaderForToss(node.bases);

  RecoverGroup(t);
  RecoverInterruptedUnpack(cfg);
  SecureInboundNames(node, InboundPacketsTaken(cfg));
  TakeInboundPackets(cfg);
  TossAllPackets(t);

  step.Next(5412);
  std::vector<FoundName> bundles;
  for (FoundName& f : ListFiles(cfg.inbound + "*.*", SIZE_MAX)) {
    if (IsBundleName(f.name) && IsSafeTempName(f.name)) bundles.push_back(f);
  }
  for (const FoundName& b : bundles) UnpackBundle(t, b.name, b.size);
  // Every packet is tossed: a checkpoint still here is of a packet deleted
  // by a run stopped before it removed the checkpoint.
  frame::DeleteIfExists(kResumeFileName);

  LogAreaResults(t);
  LogTotals(t.totals);
  ImportNetmail(t);

  step.Next(5413);
  msgbase::SaveLinkList(t.node.areas);
  msgbase::SaveAreaStats(t.node.run, t.node.areas);
  if (t.created.changed) {
    step.Next(5414);
    config::WriteGoldedAreaFile(cfg, config::CompileAreaTable(cfg, node.areas));
  }
  step.Next(5415);
  node.dupes.ReleaseIndex();
  frame::LogAndShow("Toss complete.");
  return node.CompletedStatus();
}

}  // namespace quasp::toss
