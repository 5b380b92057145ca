// Netmail import. The stored message file is deleted only after its message
// (text, NUL and header) has been written to the base and synced, so a run
// stopped at any point loses no netmail. Before each message goes into its
// base, IMPORT.QSP records the file and how the base stood; a run that finds
// that file still there claims the message where the stopped run stored it
// instead of storing it twice.
#include "toss/netmail_import.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "frame/console.h"
#include "frame/files.h"
#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/program.h"
#include "frame/text.h"
#include "msgbase/base_store.h"
#include "msgbase/progress_box.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"
#include "toss/find_area.h"
#include "toss/tossing.h"

namespace quasp::toss {

using fido::kStoredHeaderSize;
using fido::ParseFidoDate;
using fido::StoredMessageHeader;
using frame::Step;
using platform::BinaryFile;

namespace {

// The base header's fields: a length byte and the text. A name fills its
// field; a subject is written over the first 72 bytes of its 73.

constexpr const char* kImportFileName = "IMPORT.QSP";
constexpr size_t kIntentNameSize = 256;
constexpr size_t kIntentSize = 4 + 2 + kIntentNameSize + 12 + 4;

// The file being imported and its base as it stood: name length, name,
// base, count, text length, then a checksum of what comes before.
struct Intent {
  std::string name;
  msgbase::BaseMark mark;
};

std::string EncodeIntent(const Intent& intent) {
  std::string bytes = "QIM1";
  const std::string name = intent.name.substr(0, kIntentNameSize);
  platform::PutFixed16(&bytes, static_cast<uint16_t>(name.size()));
  bytes += name + std::string(kIntentNameSize - name.size(), '\0');
  platform::PutFixed32(&bytes, static_cast<uint32_t>(intent.mark.base));
  platform::PutFixed32(&bytes, static_cast<uint32_t>(intent.mark.count));
  platform::PutFixed32(&bytes, intent.mark.text_length);
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

std::optional<Intent> ReadIntent() {
  if (!platform::PathExists(kImportFileName)) return std::nullopt;
  BinaryFile file(kImportFileName, BinaryFile::Mode::kRead);
  std::string bytes = file.ReadString(kIntentSize);
  file.Close();
  const char* b = bytes.data();
  if (bytes.compare(0, 4, "QIM1") != 0 ||
      platform::DecodeFixed32(b + kIntentSize - 4) !=
          platform::Fnv1a32(std::string_view(b, kIntentSize - 4))) {
    return std::nullopt;
  }
  Intent intent;
  intent.name.assign(b + 6, std::min<size_t>(platform::DecodeFixed16(b + 4), kIntentNameSize));
  const char* m = b + 6 + kIntentNameSize;
  intent.mark = {static_cast<int>(platform::DecodeFixed32(m)), platform::DecodeInt32(m + 4),
                 platform::DecodeFixed32(m + 8)};
  return intent;
}

// Numbers of the *.MSG files present, ascending; `count` gets the number of
// names listed (the progress bar's whole). Numbers are read as the tosser
// and the scanner number their files, so every file quasp writes (32768.MSG
// included) is found.
std::set<int32_t> PresentNumbers(const Tossing& t, int* count) {
  std::set<int32_t> numbers;
  *count = 0;
  for (const platform::FoundFile& f :
       frame::FindFiles(t.node.settings.netmail + "*.MSG", platform::kAttrFiles)) {
    ++*count;
    numbers.insert(fido::MessageNumberOfName(f.name));
  }
  return numbers;
}

// The text of the file after its header, every line cleaned and ended with
// a CR; the origin zone and point come from its INTL and FMPT lines.
std::string ReadTextLines(BinaryFile& file, msgbase::Message& h) {
  std::string text;
  char buf[4096];
  for (size_t n; (n = file.Read(buf, sizeof buf)) > 0;) text.append(buf, n);
  std::string out;
  out.reserve(text.size() + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.substr(0, 6) ==
        "\x01"
        "FMPT ") {
      h.orig.point = frame::TextValue(line.substr(6));
    } else if (line.substr(0, 6) ==
               "\x01"
               "INTL ") {
      std::string_view rest = line.substr(6);
      size_t blank = rest.find(' ');
      if (blank != std::string_view::npos) h.orig.zone = frame::TextValue(rest.substr(blank + 1));
    }
    out += frame::StripLineFeeds(frame::StripSoftReturns(line));
    out += '\r';
    start = end + 1;
  }
  return out;
}

void ImportOne(Tossing& t, const std::string& name, const StoredMessageHeader& stored, int own,
               std::optional<Intent>& pending, BinaryFile& intents) {
  const fido::Address& address = t.node.addresses[own];
  std::string tag = NetmailAreaTag(address);
  msgbase::Message& h = t.node.bases.Composing();
  h.attributes = {};
  h.attributes.private_ = (stored.attribute & fido::kMsgPrivate) != 0;
  SetNetFlagsFromStored(stored.attribute, h.attributes);
  h.post_date = ParseFidoDate(stored.date);

  frame::StepScope step(5503);
  int area = FindArea(t, tag, config::AreaKind::kNetmail, AreaOrigin{{}, address});
  if (area == 0) {
    // No room for the netmail area: the file stays for a run that has it.
    frame::LogAndShow("? No free area slot for new area " + tag + "; " + name +
                      " left for a later run");
    t.node.NoteInputLeftForSysop();
    return;
  }
  config::AreaTable& table = t.node.areas;
  table.tossed[area] += 1;
  // Listed for linking before its message can be stored: a run stopped
  // after it still links the area.
  if (!table.needs_linking[area]) {
    table.needs_linking[area] = true;
    msgbase::SaveLinkList(t.node.areas);
  }
  const int base = table.area(area).BaseNumber;

  std::string from = frame::NulTrim(stored.from_name);
  std::string to = frame::NulTrim(stored.to_name);
  frame::LogAndShow("Importing netmail from " + from + " to " + to + ", " + tag.substr(8));

  step.Next(5504);
  h.who_to = to;
  h.who_from = from;
  h.subject = frame::NulTrim(stored.subject);
  h.dest = {address.zone, address.net, address.node, address.point};
  h.orig = {address.zone, stored.orig_net, stored.orig_node, 0};

  step.Next(5505);
  BinaryFile file(name, BinaryFile::Mode::kRead);
  file.Seek(kStoredHeaderSize);
  const std::string text = ReadTextLines(file, h);
  file.Close();

  step.Next(5506);
  if (pending && pending->name == name && pending->mark.base == base) {
    // The stopped run was importing this file: it may be stored already.
    t.node.bases.BeginClaims({pending->mark});
  } else {
    Intent intent{name, t.node.bases.Open(base).Mark()};
    intents.Seek(0);
    intents.Write(EncodeIntent(intent));
    // On disk before the message: after a power cut the next run must still
    // find the message it may have stored, not store it a second time.
    intents.Sync();
  }
  pending.reset();
  // The file goes only once its message is durable in the base.
  t.node.bases.Append(base, h, {text}, msgbase::NulCounted::kYes);
  t.node.bases.EndClaims();
  // With the names of a base the import just made: a power cut must not
  // take the base's files once the netmail file is gone.
  t.node.bases.Sync();
  step.Next(5507);
  platform::DeleteFile(name);
  // On disk before the record of the next file replaces this one's: a power
  // cut must not bring back a file whose message is in the base.
  platform::SyncDirectoryOf(name);
}

}  // namespace

int MatchOwnAddress(const std::vector<fido::Address>& own, int16_t dest_net, int16_t dest_node,
                    uint16_t attribute) {
  if (attribute & fido::kMsgLocal) return -1;
  for (size_t i = 0; i < own.size(); ++i) {
    if (own[i].net == dest_net && own[i].node == dest_node) return static_cast<int>(i);
  }
  return -1;
}

std::string NetmailAreaTag(const fido::Address& a) { return "NETMAIL_" + fido::NodeText(a); }

void SetNetFlagsFromStored(uint16_t attribute, msgbase::Attributes& a) {
  // File attach and file request are left behind: in a base a received
  // message would carry the intent to send a file of the node, or to ask
  // for one, and whatever exports the base's netmail (the BBS's own export,
  // a reader's forward) may act on it. A file that came with the message is
  // in INBOUND already.
  a.crash = (attribute & fido::kMsgCrash) != 0;
  a.kill_sent = (attribute & fido::kMsgKillSent) != 0;
  a.receipt_request = (attribute & fido::kMsgReturnReceiptRequest) != 0;
  a.sent = a.file_attach = a.file_request = false;
  a.other_net_flags = 0;
}

void ImportNetmail(Tossing& t) {
  frame::StepScope step(5501);
  msgbase::DrawProgressBox("", "Tossing", "Import:", "");
  msgbase::Message& h = t.node.bases.Composing();
  h.prev_reply = h.next_reply = h.cost = 0;

  int count = 0;
  std::set<int32_t> numbers = PresentNumbers(t, &count);
  std::optional<Intent> pending = ReadIntent();
  BinaryFile intents;
  int imported = 0;
  int processed = 0;
  for (int32_t k : numbers) {
    ++processed;
    msgbase::SetBar(4, frame::Cells(processed, count, msgbase::kBarCells));
    // A name with leading zeros (007.MSG) or without a number (README.MSG)
    // is not the file its number names; it is left alone.
    std::string name = t.node.settings.netmail + std::to_string(k) + ".MSG";
    step.Next(5502);
    if (k <= 0 || !platform::PathExists(name)) continue;
    StoredMessageHeader stored = fido::ReadStoredHeader(name);
    int own =
        MatchOwnAddress(t.node.addresses, stored.dest_net, stored.dest_node, stored.attribute);
    if (own < 0) continue;
    ++imported;
    if (!intents.IsOpen()) {
      intents.Open(kImportFileName, BinaryFile::Mode::kReadWrite);
      platform::SyncDirectoryOf(kImportFileName);
    }
    ImportOne(t, name, stored, own, pending, intents);
  }
  step.Next(5508);
  intents.Close();
  frame::DeleteIfExists(kImportFileName);
  frame::LogAndShow(std::to_string(imported) + " netmail msg(s) total tossed.");
}

}  // namespace quasp::toss
