/*
 * Chains the messages of an area into reply threads by comparing normalised subjects. Both
 * commands walk the area table and call LinkArea, which finds the area by tag, opens its base and
 * gives it to LinkMessages unless it is too large. LinkMessages goes through the base once in
 * message order, keeps the threads in memory and writes each link into both messages it joins.
 * LinkArea clears flags in the shared table, and the commands save that table's list after syncing
 * the bases.
 */
#include "maint/link_area.h"

#include <string>
#include <vector>

#include "config/area_table.h"
#include "fido/string_hash.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "node/node.h"
#include "platform/error.h"

namespace quasp::maint {

namespace {

using platform::Step;

// One thread per distinct normalised subject: its latest message so far.
// The subject's 16-bit hash only finds the candidates (the threads of that
// hash, chained); a message continues a thread only when its subject is
// equal, since unrelated subjects share a hash in any area of some size.
struct Thread {
  std::string subject;
  int32_t last = 0;
  // An index into the thread vector, not a pointer, so it stays valid when the vector grows.
  int32_t next_of_hash = -1;  // the next thread with the same hash, -1 none
};

// Message numbers start at 1. With subjects "Hello", "Other", "RE: hello", message 3 finds the
// thread whose last is 1, so message 3 gets prev_reply 1 and message 1 gets next_reply 3. A
// message that starts a thread is not written at that point, so its old reply fields stay unless a
// later message links to it.
void LinkMessages(msgbase::MessageBase& base, int32_t count) {
  frame::StepScope step;
  std::vector<int32_t> first_of_hash(65536, -1);
  std::vector<Thread> threads;
  for (int32_t u = 1; u <= count; ++u) {
    step.Next(4303);
    msgbase::SetBar(3, msgbase::BarCellsFor(u, count));
    msgbase::Message* h = &base.Read(u);
    std::string subject = NormalisedSubject(h->subject);
    const uint16_t hash = fido::StringHash16(subject);
    int32_t t = first_of_hash[hash];
    // Walks the threads sharing this hash until the subject matches; ending at -1 means the
    // subject is new.
    while (t >= 0 && threads[static_cast<size_t>(t)].subject != subject) {
      t = threads[static_cast<size_t>(t)].next_of_hash;
    }
    if (t < 0) {
      // The new thread goes to the head of its hash chain, with the former head (or -1) as its
      // successor.
      threads.push_back({std::move(subject), u, first_of_hash[hash]});
      first_of_hash[hash] = static_cast<int32_t>(threads.size() - 1);
      continue;
    }
    Thread& thread = threads[static_cast<size_t>(t)];
    const int32_t p = thread.last;
    thread.last = u;
    step.Next(4304);
    // Message u is written back before p is read, so nothing depends on the first reference
    // outliving the second Read. The casts to 16 bits hold because LinkArea lets through at most
    // 8192 messages.
    h->prev_reply = static_cast<int16_t>(p);
    base.Write(u, *h);
    h = &base.Read(p);
    h->next_reply = static_cast<int16_t>(u);
    base.Write(p, *h);
  }
}

}  // namespace

std::string NormalisedSubject(std::string_view subject) {
  std::string upper = frame::UpperCase(subject);
  if (upper.compare(0, 4, "RE: ") == 0) upper.erase(0, 4);
  return upper;
}

void LinkArea(msgbase::BaseStore& bases, config::AreaTable& table, std::string_view tag,
              int32_t& total) {
  frame::StepScope step(4301);
  const int area = table.Find(tag);
  // An unknown tag changes nothing: no log line, no count added, no flag cleared.
  if (area == 0) return;
  msgbase::MessageBase& base = bases.Open(table.area(area).BaseNumber);
  const int32_t count = base.Count();
  frame::LogLine("Linking " + std::string(tag) + ", " + frame::LongText(count) + " msg(s)");
  msgbase::ShowAreaTag(tag);
  // Added before the size check, so an area too large to link still counts in the total.
  total += count;
  msgbase::SetBar(3, 0);
  if (count > kMostMessagesLinked) {
    step.Next(4302);
    frame::LogAndShow("WARNING: Too many messages in this area to link safely.");
  } else {
    LinkMessages(base, count);
  }
  // Cleared after the warning too, so an oversized area does not stay flagged.
  table.needs_linking[area] = false;
}

int LinkMarkedAreas(node::Node& node) {
  frame::StepScope step(4305);
  msgbase::DrawProgressBox("Area", "Linking marked bases", "", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Link function.");
  config::AreaTable& table = node.areas;
  // Counted beforehand because LinkArea clears flags as the second loop runs, and the bar needs a
  // fixed total.
  int flagged = 0;
  for (int i = 1; i <= table.count(); ++i) {
    if (table.needs_linking[i]) ++flagged;
  }
  // LinkArea needs a total to add to; this command does not log it.
  int32_t total = 0;
  int done = 0;
  for (int i = 1; i <= table.count(); ++i) {
    if (!table.needs_linking[i]) continue;
    msgbase::SetBar(4, msgbase::BarCellsFor(++done, flagged));
    LinkArea(node.bases, table, table.area(i).AreaTag, total);
  }
  step.Next(4306);
  msgbase::ShowAreaTag("");
  // The links on disk before the list that asks for them goes.
  node.bases.Sync();
  msgbase::SaveLinkList(node.areas);
  frame::LogAndShow("Link complete.");
  return node.CompletedStatus();
}

int LinkAllAreas(node::Node& node) {
  frame::StepScope step(4307);
  msgbase::DrawProgressBox("Area", "Linking all bases", "", "");
  frame::ShowLine("", 15);
  frame::LogAndShow("Link/all function.");
  int32_t total = 0;
  const int areas = node.areas.count();
  for (int i = 1; i <= areas; ++i) {
    msgbase::SetBar(4, msgbase::BarCellsFor(i, areas));
    LinkArea(node.bases, node.areas, node.areas.area(i).AreaTag, total);
  }
  step.Next(4308);
  msgbase::ShowAreaTag("");
  frame::LogAndShow(frame::LongText(total) + " msg(s) total in messagebase.");
  // Synced before the list is saved, as in LinkMarkedAreas, so the requests are not dropped ahead
  // of the links.
  node.bases.Sync();
  msgbase::SaveLinkList(node.areas);
  frame::LogAndShow("Link/all complete.");
  return node.CompletedStatus();
}

}  // namespace quasp::maint
