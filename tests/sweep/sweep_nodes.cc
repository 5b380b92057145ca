/*
 * Lays out scratch nodes on disk for three sweeps (a toss, a base rewrite and an export scan) and
 * judges what a scan left behind. The toss node gets loose packets, a tar bundle holding another,
 * a netmail file and a base with messages already in it. Subjects and bodies are computed from
 * packet and message numbers, so the same message can be built again, as a duplicate or as the
 * text to look for. SetUpSweptScan and CheckSweptScan depend on each other: both take the message
 * count from ScanMessages and split it over three bases in the same way.
 */
#include "tests/sweep/sweep_nodes.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "scan/export_journal.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scan_support.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSysop = "Test Sysop";

void MakeDirs(ScratchNode& node) {
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
}

// ---- TOSS ----

int MessagesIn(int packet) {
  // EchoPacket hangs extras on fixed message numbers: packet 1 needs at least 52 messages, packet
  // 2 at least 5 and packet 3 at least 3, or an extra silently drops out.
  if (packet == 1) return FullSweep() ? 120 : 55;  // 55 crosses one checkpoint
  if (packet == 2) return FullSweep() ? 60 : 12;   // the bundled one
  return 4;                                        // tossed in the first one's pass
}

// Messages 1, 5, 9 and so on share one subject. They are all odd, so they land in ECHO.ONE, and
// the subject is also that of the second message SetUpSweptToss stores.
std::string Subject(int p, int i) {
  return i % 4 == 1 ? "Re: The thread" : "P" + std::to_string(p) + " M" + std::to_string(i);
}

std::string Body(int p, int i) {
  return "Body of P" + std::to_string(p) + " M" + std::to_string(i) + "\r";
}

// ECHO.ONE and ECHO.TWO in turn, message 3 for the sysop; the bundled packet
// 2 has NEW.AREA on every fourth message, a copy of packet 1's message 2 and
// the packed netmail that packet 3 brings too.
std::string EchoPacket(int p) {
  fido::PacketWriter writer(From5());
  for (int i = 1; i <= MessagesIn(p); ++i) {
    std::string tag = i % 2 ? "ECHO.ONE" : "ECHO.TWO";
    if (p == 2 && i % 4 == 0) tag = "NEW.AREA";
    writer.AddEcho(tag, i == 3 ? kSysop : "All", "Kees", Subject(p, i), Body(p, i));
    if (p == 1 && i == 52) writer.Add(PackedNetmail("Transit netmail", 1));
    // Tag, names, subject and body all equal those of packet 1's message 2, which went to ECHO.TWO
    // because 2 is even.
    if (p == 2 && i == 5) writer.AddEcho("ECHO.TWO", "All", "Kees", Subject(1, 2), Body(1, 2));
    if ((p == 2 && i == 5) || (p == 3 && i == 2)) writer.Add(PackedNetmail("Packed netmail", 5555));
  }
  return writer.Bytes();
}

// Built once and then shared, so that each node gets identical bytes; tar records file times, and
// a second run could differ.
const std::string& Bundle() {
  static const std::string bytes = [] {
    ScratchNode maker;
    maker.Write("00000002.PKT", EchoPacket(2));
    ShellOutput("tar -cf bundle.tar 00000002.PKT", maker.dir());
    return maker.Read("bundle.tar");
  }();
  return bytes;
}

// LASTCOMB.BBS with base n's last-read word set, after its group's
// combined-info word.
std::string LastComb(int base, uint16_t pointer) {
  std::string file(2 * 34, '\0');
  // A group is 34 bytes: its own word, then 16 words for 16 bases. Base 3 lands at 0 + 2 + 4 = 6
  // and base 17 at 34 + 2 + 0 = 36. Two groups are allocated, so base must be 1 to 32.
  const size_t at = static_cast<size_t>((base - 1) / 16 * 34 + 2 + (base - 1) % 16 * 2);
  file[at] = static_cast<char>(pointer & 0xFF);
  file[at + 1] = static_cast<char>(pointer >> 8);
  return file;
}

// File names carry three digits and each directory holds a hundred bases: base 3 goes to AREA1 as
// 003, base 100 still to AREA1, base 101 to AREA2.
void PutBase(ScratchNode& node, int base, const RawBase& files) {
  std::string digits = "00" + std::to_string(base);
  digits = digits.substr(digits.size() - 3);
  const std::string dir = "msgbase/AREA" + std::to_string((base - 1) / 100 + 1);
  node.Write(dir + "/MSGH" + digits + ".BBS", files.header);
  node.Write(dir + "/MSGT" + digits + ".BBS", files.text);
}

}  // namespace

fido::PacketHeader From5() {
  fido::PacketHeader header;
  header.orig_zone = header.dest_zone = 2;
  header.orig_net = header.dest_net = 280;
  header.orig_node = 5;
  header.dest_node = 5555;
  return header;
}

// The date is fixed, so two calls with the same arguments give the same message; packets 2 and 3
// rely on that for their shared netmail.
fido::PackedMessage PackedNetmail(const std::string& subject, int16_t dest_node) {
  fido::PackedMessage net;
  net.header.orig_net = 280;
  net.header.orig_node = 5;
  net.header.dest_net = 280;
  net.header.dest_node = dest_node;
  net.header.date = fido::FidoDateText(0x5A654A00);
  net.to = kSysop;
  net.from = "Kees";
  net.subject = subject;
  net.text = "Hello by packet\r";
  return net;
}

std::string NetmailFile() {
  auto field = [](std::string s, size_t n) {
    s.resize(n, '\0');
    return s;
  };
  // The fields take 36 + 36 + 72 + 20 = 164 bytes; six words, eight zero bytes and three words
  // bring the header to 190, the minimum CheckSweptScan accepts.
  std::string b = field("Ann", 36) + field(kSysop, 36) + field("Netmail file", 72) +
                  field("05 Mar 95  14:07:36", 20);
  for (uint16_t w : {0, 5555, 7, 0, 100, 280}) platform::PutFixed16(&b, w);
  b += std::string(8, '\0');
  for (uint16_t w : {0, 0, 0}) platform::PutFixed16(&b, w);
  return b + "Hello by file\r" + std::string(1, '\0');
}

void SetUpSweptToss(ScratchNode& node) {
  node.WriteStandardConfig("UNPACK tar -xf %S -C\r\nPERSONAL " + std::string(kSysop) + "\r\n");
  MakeDirs(node);
  // NEW.AREA is left out on purpose of this list, though the bundled packet carries messages for
  // it.
  node.Write("system/AREA.CFG", CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"}));
  std::vector<RawMessage> before(2);
  before[0].subject = "Written on the BBS";
  before[0].text = "The first message on the BBS\r";
  before[1].subject = "Re: The thread";
  before[1].text = "The BBS began the thread\r";
  PutBase(node, kTossBase, BuildRawBase(before));
  node.Write("msgbase/LASTCOMB.BBS", LastComb(kTossBase, 2));
  node.Write("temp/00000001.PKT", EchoPacket(1));
  node.Write("temp/00000003.PKT", EchoPacket(3));
  // The first packet is the older one: it is tossed first.
  fs::last_write_time(
      node.Path("temp/00000001.PKT"),
      fs::last_write_time(node.Path("temp/00000003.PKT")) - std::chrono::seconds(5));
  node.Write("inbound/0A1F3C7E.TU0", Bundle());
  node.Write("netmail/5.MSG", NetmailFile());
}

void SetUpSweptBase(ScratchNode& node) {
  node.WriteStandardConfig();
  MakeDirs(node);
  node.Write("system/AREA.CFG", CrLf({"AREA SWEEP.ECHO", "BASE 3", "MSGSTOKEEP 250"}));
  // Both sizes exceed the 250 of MSGSTOKEEP and leave room for index 270 below.
  std::vector<RawMessage> m(FullSweep() ? 600 : 300);
  for (size_t i = 0; i < m.size(); ++i) {
    m[i].subject = "Thread " + std::to_string(i % 7);
    m[i].text = "Message " + std::to_string(i + 1) + "\r" + std::string(i * 37 % 900, 'x') + "\r";
    // The length is given because a plain literal would end at its leading NUL: 1 + 13 characters
    // make 14.
    if (i % 11 == 0) m[i].text += std::string("\0after the NUL", 14);
    // Links are message numbers counted from 1, while i counts from 0: index 0 gets prev 0 and
    // next 2, and the last message gets next 0.
    m[i].prev = static_cast<int16_t>(i);
    m[i].next = static_cast<int16_t>(i + 2 <= m.size() ? i + 2 : 0);
  }
  m[40].attr = 0x41;
  m[270].attr = 0x41;
  m[100].start = 99999999;  // past the end: dropped
  PutBase(node, kRewrittenBase, BuildRawBase(m));
  node.Write("msgbase/LASTCOMB.BBS", LastComb(kRewrittenBase, 120));
}

int ScanMessages() { return static_cast<int>(scan::kMessagesPerBatch) + 5; }

// The words after the number keep the search in CheckSweptScan exact: "message 1 of" is not found
// inside "message 11 of".
std::string ScanBody(int n) { return "Swept message " + std::to_string(n) + " of the scan\r"; }

void SetUpSweptScan(ScratchNode& node) {
  MakeDirs(node);
  node.WriteStandardConfig("PACK zip -j -q %S\r\n");
  node.Write("system/AREA.CFG",
             CrLf({"AREA FIDO.TEST", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555",
                   "AREA OTHER.NET", "BASE 2", "UPLINK 2:281/1", "LOCALAKA 2:280/5555",
                   "AREA NETMAIL_OUT", "BASE 3", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  // Base 1 alone holds two messages more than a batch. Numbering runs on through base 2 and ends
  // with the single netmail in base 3.
  const int first_area = ScanMessages() - 3;
  std::vector<BaseMessage> one(static_cast<size_t>(first_area)), two(2), net(1);
  for (int i = 0; i < first_area; ++i) one[static_cast<size_t>(i)].text = ScanBody(i + 1);
  for (int i = 0; i < 2; ++i) two[static_cast<size_t>(i)].text = ScanBody(first_area + i + 1);
  net[0].msg_attr = 0x42;
  net[0].to = "Far Sysop";
  net[0].text = ScanBody(ScanMessages());
  net[0].dest_zone = net[0].dest_net = net[0].dest_node = 1;
  WriteBase(node, 1, one);
  WriteBase(node, 2, two);
  WriteBase(node, 3, net);
  MarkForExport(node, {1, 2, 3});
}

// Returns an empty string when all is well, otherwise a description of the first problem met.
std::string CheckSweptScan(const ScratchNode& node, const RunResult& run) {
  if (run.status != 0) return "ended with status " + std::to_string(run.status);
  const int messages = ScanMessages();
  std::map<int, int> seen;
  auto count = [&](const std::string& text) {
    // Adds at most one per text, so a count above 1 means the body turned up in several messages.
    for (int n = 1; n <= messages; ++n) seen[n] += text.find(ScanBody(n)) != std::string::npos;
  };
  std::vector<std::string> bundles;
  for (const std::string& bundle : ListDir(node, "outbound")) {
    // An empty file counts neither as a bundle nor as something to be announced.
    if (node.Read("outbound/" + bundle).empty()) continue;
    bundles.push_back(bundle);
    for (const Member& packet : UnzipMembers(node, "outbound/" + bundle)) {
      const PacketRead read = ReadPacketBytes(packet.bytes);
      if (!read.well_formed) return packet.name + " in " + bundle + ": " + read.error;
      for (const PacketRead::Message& m : read.messages) count(m.text);
    }
  }
  // The three areas name two different uplinks.
  if (bundles.size() != 2) return std::to_string(bundles.size()) + " bundles, not 2";
  std::map<std::string, int> announced;
  for (const std::string& name : ListDir(node, "netmail")) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
    const std::string msg = node.Read("netmail/" + name);
    if (msg.size() < 190) return name + " is torn";
    if (msg.compare(0, 8, std::string("ARCmail\0", 8)) == 0) {
      const std::string subject = msg.substr(72, 72);
      // Without a slash, npos + 1 wraps to 0 and the whole subject is taken as the name.
      const size_t slash = subject.find_last_of('/') + 1;
      ++announced[subject.substr(slash, subject.find('\0') - slash)];
    } else if (msg.back() != '\0') {
      return name + " is torn";
    } else {
      count(msg);
    }
  }
  for (const std::string& bundle : bundles) {
    // A bundle nobody announced gets a zero entry here and is reported as announced 0 times.
    if (announced[bundle] != 1) {
      return bundle + " announced " + std::to_string(announced[bundle]) + " times";
    }
  }
  for (int n = 1; n <= messages; ++n) {
    const std::string which = "message " + std::to_string(n);
    if (seen[n] == 0) return which + " lost";
    if (seen[n] > 1) return which + " sent " + std::to_string(seen[n]) + " times";
  }
  for (const std::string& name : ListDir(node, ".")) {
    if (name.find(".PKT") != std::string::npos || name == "PACKING.QSP" || name == "SCANNING.QSP") {
      return name + " left";
    }
  }
  const int sizes[] = {messages - 3, 2, 1};
  for (int base = 1; base <= 3; ++base) {
    for (int k = 1; k <= sizes[base - 1]; ++k) {
      // The whole attribute must match, so the netmail written with 0x42 has to have lost its 0x02
      // bit.
      if (StoredMsgAttr(node, base, k) != 0x40) {
        return "base " + std::to_string(base) + " message " + std::to_string(k) +
               " not marked as sent";
      }
    }
  }
  return "";
}

}  // namespace quasp::test_support
