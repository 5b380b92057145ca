// Echomail of a packet: stored in its area once, or kept in DUPES.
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

namespace {

void UpdateStats(std::vector<msgbase::StatsRecord>& stats, int base, bool is_new,
                 const platform::LocalTime& now) {
  if (base < 0 || base >= static_cast<int>(stats.size())) return;
  msgbase::StatsRecord& s = stats[base];
  s.toss_day = static_cast<int16_t>(now.day);
  s.toss_month = static_cast<int16_t>(now.month);
  s.toss_year = static_cast<int16_t>(now.year);
  // The counts are 32-bit on disk: they stop at their limit.
  int32_t& count = is_new ? s.toss_count : s.dupe_count;
  if (count < INT32_MAX) count += 1;
}

void StorePersonalCopy(Packet& p, uint64_t store_at, const std::string& to, const std::string& from,
                       const std::string& tag) {
  const config::Settings& cfg = p.t.node.settings;
  std::string& name = p.personal;
  name.assign(1, '|').append(to).push_back('|');
  frame::MakeUpperCase(name);
  if (cfg.personal_names.find(name) == std::string::npos) return;
  frame::StepScope step(5207);
  p.file.Seek(store_at);
  frame::LogAndShow("Msg from " + from + " to " + to + " in " + tag);
  int personal = FindArea(p.t, "PERSONAL", config::AreaKind::kSpecial, OriginOf(p));
  // The message is in its own area; only the copy finds no room.
  if (personal == 0) return;
  std::string prefix =
      cfg.use_area_kludge ? "AREA:" + tag + "\r" : "\r * Originally in " + tag + "\r\r";
  StoreTossedMessage(p.t.node.bases, p.t.text, p.t.node.areas.area(personal), prefix, p.file,
                     store_at);
}

}  // namespace

// One echomail message whose header fields are already in the current
// header; the packet file stands at its text. False when the message makes
// the packet damaged: nothing of it is then stored, counted or dupe-keyed,
// so a later toss of the kept packet takes it as new.
bool TossEchomail(Packet& p, const Incoming& m) {
  frame::StepScope step(5205);
  std::string tag;
  p.damage = CheckAreaLine(m.sample, &tag);
  if (!p.damage.empty()) return false;
  const std::string area_tag = config::NormalTag(tag);
  if (area_tag.empty()) {
    p.damage = "Empty area tag";
    return false;
  }
  if (area_tag.size() > config::kAreaTagWidth) {
    p.damage = "Area tag longer than " + std::to_string(config::kAreaTagWidth) + " characters";
    return false;
  }
  uint64_t text_at = p.file.Position();
  uint64_t store_at = text_at + 5 + tag.size() + 1;  // past "AREA:" + tag + CR

  // The whole text is read before anything is decided, so a message that
  // cannot be stored leaves no trace.
  step.Next(5216);
  TextBuffer& text = p.t.text;
  int32_t length = text.Load(p.file, store_at);
  if (!text.Complete()) {
    p.damage = "Message text cut short by the end of the file";
    return false;
  }
  if (!text.Storable()) {
    frame::LogAndShow("WARNING: " + std::to_string(length) +
                      " byte message encountered; cannot toss");
    p.damage = "Message of " + std::to_string(length) + " bytes too large to toss";
    return false;
  }

  // Echomail never goes into an area of the system's own (see
  // IsSpecialAreaTag): an uplink could plant netmail or "personal" mail
  // there. It is kept in DUPES instead, with a line saying where it was
  // meant to go, and keyed as any echomail is, so it is stored once; the
  // packet goes on, and a hostile uplink stops no mail by it.
  const bool special = IsSpecialAreaTag(area_tag);
  int area = 0;
  int dupes = 0;
  if (special) {
    dupes = area = FindArea(p.t, "DUPES", config::AreaKind::kSpecial, OriginOf(p));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  } else {
    area = FindArea(p.t, area_tag, config::AreaKind::kEcho, OriginOf(p));
    if (area == 0) {
      p.damage = "No free area slot for new area " + area_tag;
      return false;
    }
  }
  std::string& key = p.dupe_key;
  key.clear();
  key.append(m.to).append(m.from).append(m.subject).append(m.packed.date).append(tag);
  platform::PutFixed16(&key, MsgidCutHash(m.sample));
  bool is_new = p.t.node.dupes.CheckAndAdd(key) == dupes::DupeCheck::kNew;
  if (!is_new && dupes == 0) {
    dupes = FindArea(p.t, "DUPES", config::AreaKind::kSpecial, OriginOf(p));
    if (dupes == 0) {
      p.damage = "No free area slot for new area DUPES";
      return false;
    }
  }

  config::AreaTable& table = p.t.node.areas;
  UpdateStats(p.t.node.run.stats, table.area(area).BaseNumber, is_new, m.now);
  TossTotals& totals = p.t.totals;
  if (is_new) {
    table.tossed[area] += 1;
    totals.tossed += 1;
    msgbase::ShowCount(totals.tossed);
  } else {
    totals.dupes += 1;
    p.dupes += 1;
    msgbase::ShowSecondCount(totals.dupes);
  }
  p.messages += 1;
  msgbase::ShowAreaTag(area_tag);

  if (special) {
    frame::LogAndShow("? Echomail for special area " + area_tag + " stored in DUPES");
    p.t.node.NoteInputLeftForSysop();
  }

  step.Next(5206);
  p.file.Seek(text.End());
  if (is_new && special) {
    StoreLoadedText(p.t.node.bases, text, table.area(dupes),
                    "\r * Echomail for special area " + tag + "\r\r");
  } else if (is_new) {
    StoreLoadedText(p.t.node.bases, text, table.area(area), "");
    StorePersonalCopy(p, store_at, m.to, m.from, tag);
  } else {
    StoreLoadedText(p.t.node.bases, text, table.area(dupes), "\r * Dupe in " + tag + "\r\r");
  }
  p.file.Seek(text.End());
  return true;
}

}  // namespace quasp::toss
