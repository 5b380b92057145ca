// fuzz_seeds: writes the seed inputs of the scan_base, fix_base and run_state
// targets, real-shaped (bases as the BBS and the tosser write them, state
// files through the program's own encoders), with the damage a disk or an
// interrupted run leaves in some of them.
//
//   fuzz_seeds CORPUS-DIR      (fuzz/corpus: the seeds are committed there)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ezycom/message_base.h"
#include "fido/packet.h"
#include "frame/fixed_fields.h"
#include "fuzz/fuzz_layout.h"
#include "msgbase/run_state.h"
#include "node/outbound_ids.h"
#include "platform/coding.h"
#include "scan/export_journal.h"
#include "scan/packing_note.h"
#include "toss/resume_point.h"

namespace {

namespace fs = std::filesystem;
using quasp::ezycom::MessageHeader;
namespace ezycom = quasp::ezycom;
namespace msgbase = quasp::msgbase;
namespace platform = quasp::platform;

// RunStateBase in fuzz_layout.h stores this same value as PostDate, so the entries Journal builds
// carry the dates of the messages they point at. Change both together.
constexpr uint32_t kPosted = 0x5A8B7000;  // 11 Dec 2025

// The seeds fill this with designated initializers, so it must stay an aggregate without
// constructors, and a seed has to name its fields in the order declared here. The defaults make a
// local echomail message waiting for export.
struct Message {
  uint8_t attr = ezycom::kEchoPendingExport | ezycom::kLocal;
  uint8_t net_attr = 0;
  std::string to = "All", from = "Test Sysop", subject = "Hello";
  std::string text;
  bool counts_nul = true;  // as the BBS and GoldED store it; the tosser does not
  int16_t dest_zone = 0, dest_net = 0, dest_node = 0;
};

// Builds a sound base first; the seeds then damage `headers` or `texts` directly. Each header's
// offsets are fixed in the constructor, so a later change to `texts` does not move them.
struct Base {
  std::vector<MessageHeader> headers;
  std::string texts;

  explicit Base(const std::vector<Message>& messages) {
    for (const Message& m : messages) {
      MessageHeader h;
      // Must be taken before the text is appended. In two-from-the-bbs the first text has 27
      // characters and its NUL, so it starts at 0 with length 28 and the second starts at 28.
      h.TextStart = static_cast<int32_t>(texts.size());
      h.TextLength = static_cast<int32_t>(m.text.size() + (m.counts_nul ? 1 : 0));
      h.MsgAttr = m.attr;
      h.NetAttr = m.net_attr;
      h.PostDate = h.RecvDate = kPosted;
      h.DestZone = m.dest_zone;
      h.DestNet = m.dest_net;
      h.DestNode = m.dest_node;
      h.OrigZone = 2;
      h.OrigNet = 280;
      h.OrigNode = 5555;
      h.WhoTo = quasp::frame::ToLengthField(m.to, 36);
      h.WhoFrom = quasp::frame::ToLengthField(m.from, 36);
      h.Subject = quasp::frame::ToLengthField(m.subject, 73);
      headers.push_back(h);
      texts += m.text;
      // Written even when counts_nul is false: "Length without its NUL\r" gets TextLength 23 but
      // takes 24 bytes, and the next text starts after the uncounted NUL.
      texts += '\0';
    }
  }

  // Encodes the headers as they stand at the call, so damage done to `headers` after construction
  // reaches the seed.
  std::string HeaderFile() const {
    std::string bytes;
    for (const MessageHeader& h : headers) {
      char record[ezycom::kHeaderSize];
      ezycom::EncodeHeader(h, record);
      bytes.append(record, sizeof record);
    }
    return bytes;
  }
};

// The input of the base targets: the header file's length, then both files.
std::string BaseInput(const std::string& header_file, const std::string& text_file) {
  std::string input;
  // BaseFiles splits the input at this length. It has 16 bits, so a header file must stay below
  // 65536 bytes; a longer one would wrap, and its remainder would be taken for the start of the
  // text file.
  platform::PutFixed16(&input, static_cast<uint16_t>(header_file.size()));
  return input + header_file + text_file;
}

std::string BaseInput(const Base& base) { return BaseInput(base.HeaderFile(), base.texts); }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::printf("%s, %zu bytes\n", path.c_str(), bytes.size());
}

// Returns file names with their inputs. Each seed serves both base targets, since scan_base and
// fix_base lay out their node with the same BaseFiles.
std::vector<std::pair<std::string, std::string>> BaseSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  seeds.emplace_back("two-from-the-bbs.base",
                     BaseInput(Base({{.text = "Hello all,\rthis is a test.\r"},
                                     {.to = "Uplink Sysop",
                                      .subject = "Re: Hello",
                                      .text = "\x01REPLY: 2:280/5 1a2b3c4d\r> quoted\rAnswer\r"
                                              "--- GoldED+\r * Origin: My BBS (2:280/5555)\r"}})));
  Message sent{.attr = ezycom::kLocal, .net_attr = ezycom::kSent, .text = "Gone already\r"};
  // Still marked pending, so the deleted flag is all that sets it apart from a message to export.
  Message deleted{.attr = ezycom::kEchoPendingExport | ezycom::kLocal | ezycom::kDeleted,
                  .text = "Deleted before export\r"};
  Message netmail{.attr = ezycom::kNetPendingExport | ezycom::kLocal | ezycom::kPrivate,
                  .net_attr = ezycom::kCrash,
                  .to = "Uplink Sysop",
                  .subject = "Netmail",
                  .text = "To the uplink\r",
                  .dest_zone = 2,
                  .dest_net = 280,
                  .dest_node = 5};
  Message private_echo{.attr = ezycom::kEchoPendingExport | ezycom::kLocal | ezycom::kPrivate,
                       .text = "Private echomail\r"};
  Message tossed{.attr = ezycom::kEchoPendingExport | ezycom::kLocal,
                 .text = "Length without its NUL\r",
                 .counts_nul = false};
  Message not_local{.attr = ezycom::kEchoPendingExport, .text = "Pending but not local\r"};
  seeds.emplace_back("every-kind.base",
                     BaseInput(Base({sent, deleted, netmail, private_echo, tossed, not_local})));

  {
    Base base({{.text = "First\r"},
               {.text = "Second\r"},
               {.text = "Third\r"},
               {.text = "Fourth\r"},
               {.text = "Fifth\r"}});
    // The five texts with their NULs take 37 bytes, so this start is 137.
    base.headers[1].TextStart = static_cast<int32_t>(base.texts.size()) + 100;  // past the end
    base.headers[2].TextStart = -123456;
    // The start stays valid, at 22; only the length, 1073741824, runs past the 37 bytes of text.
    base.headers[3].TextLength = 1 << 30;
    // Start 37 equals the size of the text file: no byte lies there, and none is asked for.
    base.headers[4].TextStart = static_cast<int32_t>(base.texts.size());  // empty, at the end
    base.headers[4].TextLength = 0;
    seeds.emplace_back("text-pointers-damaged.base", BaseInput(base));
  }
  {
    Base base({{.text = "Names\r"}, {.text = "Shared text\r"}});
    // Overwrites the byte in front of the name, which holds its length: 255 in a field of 36.
    base.headers[0].WhoTo[0] = static_cast<char>(0xFF);
    // The explicit size 6 keeps the NUL inside the name, where a plain literal would end. The
    // length byte 5 covers "Te", the NUL and "st"; the 30 x's fill the field to 36 bytes.
    base.headers[0].WhoFrom = std::string("\x05Te\0st", 6) + std::string(30, 'x');
    base.headers[0].Subject = "\x10\x01\x1b[2Jcontrol\r\n" + std::string(59, '\0');
    // The second record keeps its own length, 13, so from offset 0 it covers "Names\r", the NUL
    // after it and the first six characters of "Shared text".
    base.headers[1].TextStart = base.headers[0].TextStart;  // two records, one text
    base.headers[1].PrevReply = 7;
    base.headers[1].NextReply = -1;
    base.headers[1].PostDate = 0xFFFFFFFF;
    seeds.emplace_back("names-and-links-damaged.base", BaseInput(base));
  }
  {
    Base base({{.text = "Whole\r"}, {.text = "Whole too\r"}, {.text = "Cut\r"}});
    std::string headers = base.HeaderFile();
    // This cuts only while a record is longer than 100 bytes: two whole records stay, then the
    // first 100 bytes of the third.
    headers.resize(2 * ezycom::kHeaderSize + 100);  // the third record cut short
    std::string texts = base.texts;
    // The third header still gives length 5 for "Cut\r", of which the file now holds 4 bytes.
    texts.pop_back();  // the last NUL gone
    seeds.emplace_back("cut-short.base", BaseInput(headers, texts));
  }
  // Just the two length bytes, both zero: BaseFiles makes a header file and a text file that exist
  // but are empty.
  seeds.emplace_back("empty.base", BaseInput("", ""));
  {
    std::string text;
    // Runs past the MAXMSGSIZE of 4096 that QuaspCfg sets. By turns the lines carry a soft return
    // (0x8D), a line feed or neither in their middle.
    for (int i = 0; text.size() < 5000; ++i) {
      text += "A line of a long message, number " + std::to_string(i) +
              (i % 3 == 0   ? "\x8d"
               : i % 3 == 1 ? "\n"
                            : "") +
              " and some more words after it\r";
    }
    // A line of 300 characters with no blank to break it at.
    text += std::string(300, 'W') + "\r";
    seeds.emplace_back("longer-than-the-buffer.base",
                       BaseInput(Base({{.text = text}, {.text = "Short\r"}})));
  }
  {
    std::vector<Message> many;
    for (int i = 0; i < 24; ++i) {
      Message m{.text = "Message " + std::to_string(i + 1) + "\r"};
      // Every third message, from the third to the twenty-fourth, is not pending, which leaves 16
      // to export with gaps between them.
      if (i % 3 == 2) m.attr = ezycom::kLocal;
      many.push_back(m);
    }
    seeds.emplace_back("two-dozen.base", BaseInput(Base(many)));
  }
  {
    // The headers point at offsets 0 and 14 of a text file that has no bytes.
    Base base({{.text = "No text file\r"}, {.text = "Neither\r"}});
    seeds.emplace_back("headers-without-texts.base", BaseInput(base.HeaderFile(), ""));
  }
  return seeds;
}

// A record of the run-state input: the file (by name), its bytes.
std::string StateFile(const std::string& name, const std::string& bytes) {
  // The position in kRunStateFiles is the file number stored in the seed, 0 for HIGHWATR.QSP and
  // 12 for temp/0000BBBB.TSD. Reordering or extending that list changes what inputs already
  // written mean, so the seeds must then be written again.
  size_t index = 0;
  while (index < quasp::fuzz::kRunStateFileCount && name != quasp::fuzz::kRunStateFiles[index]) {
    ++index;
  }
  // Ends the program on a misspelt name. Without this the number would be 13, which RunStateFiles
  // takes modulo 13, and the bytes would land in HIGHWATR.QSP.
  if (index == quasp::fuzz::kRunStateFileCount) {
    std::fprintf(stderr, "fuzz_seeds: no run-state file %s\n", name.c_str());
    std::exit(1);
  }
  std::string record(1, static_cast<char>(index));
  // RunStateFiles finds the next record by this length, so `bytes` must stay below 65536;
  // otherwise the leftover would be read as further records.
  platform::PutFixed16(&record, static_cast<uint16_t>(bytes.size()));
  return record + bytes;
}

// One 16-bit number per base, base 1 at offset 0 and base 2 at offset 2; the rest of the file
// stays zero.
std::string HighWater(int base_one, int base_two) {
  std::string bytes(msgbase::kHighWaterFileSize, '\0');
  platform::EncodeInt16(bytes.data(), static_cast<int16_t>(base_one));
  platform::EncodeInt16(bytes.data() + 2, static_cast<int16_t>(base_two));
  return bytes;
}

// Three 16-bit words, then the records. With `records` 0 only those 6 bytes remain; with 3, the
// first record keeps its defaults and the other two get counts of 40, 3, 1 and 80, 6, 2.
std::string AreaStats(int records) {
  std::string bytes;
  for (int v : {1, 12, 2026}) platform::PutFixed16(&bytes, static_cast<uint16_t>(v));
  for (int b = 0; b < records; ++b) {
    msgbase::StatsRecord r;
    if (b == 1 || b == 2) {
      r.toss_day = 21;
      r.toss_month = 12;
      r.toss_year = 2026;
      r.toss_count = 40 * b;
      r.scan_count = 3 * b;
      r.dupe_count = b;
    }
    bytes += msgbase::EncodeStatsRecord(r);
  }
  return bytes;
}

std::string Commit(uint32_t dupe_serial, const std::string& boot) {
  std::string bytes = "QGC1";
  platform::PutFixed32(&bytes, dupe_serial);
  platform::PutFixed16(&bytes, static_cast<uint16_t>(boot.size()));
  bytes += boot;
  // The checksum is computed before PutFixed32 appends it, so it covers everything in front of it
  // and not itself. Intent and the marks in Resume end the same way.
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

// Lays out two slots of 512 bytes and, from offset 1024, 20 bytes of marks. Each replace swaps 322
// bytes for an encoded point, so 322 must equal the encoded size, or everything behind it shifts.
std::string Resume() {
  namespace toss = quasp::toss;
  toss::ResumePoint point;
  point.packet = "0000AAAA.PKT";
  point.stamp.exists = true;
  // Name and size are those of the packet RunStateFiles puts in TEMP, but the time below is fixed,
  // while that file gets its own when the node is laid out.
  point.stamp.size = quasp::fuzz::RunStatePacket().size();
  point.stamp.mtime_seconds = 1797862000;
  // Generation 4, the newest, in the first slot; 3 in the second.
  std::string bytes(1024, '\0');
  point.generation = 4;
  point.position = quasp::fido::kPacketHeaderSize;
  bytes.replace(0, 322, toss::EncodePoint(point));
  point.generation = 3;
  point.position = 0;
  bytes.replace(512, 322, toss::EncodePoint(point));
  // The marks of generation 4: base 1 as it stood, empty.
  std::string mark;
  for (uint32_t v : {4u, 1u, 0u, 0u}) platform::PutFixed32(&mark, v);
  platform::PutFixed32(&mark, platform::Fnv1a32(mark));
  return bytes + mark;
}

std::string Journal() {
  quasp::scan::JournalRecord record;
  record.sequence = 5;
  record.packet = "311652A0.PKT";
  record.start = quasp::fido::kPacketHeaderSize;
  record.end = 200;
  record.base = 1;
  // The first entry repeats message 1 of RunStateBase: its text starts at 0 and has 20 bytes with
  // the NUL. The second starts where that one ends.
  record.entries = {{1, 0, 20, kPosted}, {2, 20, 29, kPosted}};
  return quasp::scan::EncodeJournalRecord(record);
}

// The addresses of RunStatePacket turned round, from the node to its uplink. The seeds store it as
// 311652A0.PKT, the name that Journal and Packing give.
std::string OutboundPacket() {
  quasp::fido::PacketHeader header;
  header.orig_node = 5555;
  header.dest_node = 5;
  header.orig_net = header.dest_net = 280;
  header.orig_zone = header.dest_zone = 2;
  quasp::fido::PacketWriter packet(header);
  packet.AddEcho("ECHO.ONE", "All", "Test Sysop", "Hello", "Written on the BBS\r");
  return packet.Unterminated();  // the scan was killed before its end
}

// `day` is written as yyyymmdd, and the seeds use the day of the replay clock in fuzz_node.cc. A
// day has 86400 * 20 = 1728000 twentieths of a second, so 1727999 is its last one.
std::string Serial(uint32_t next, uint32_t day, uint32_t twentieths) {
  return quasp::node::EncodeOutboundIds({next, day, twentieths});
}

std::string Intent(const std::string& name, int base, int count, uint32_t text_length) {
  std::string bytes = "QIM1";
  platform::PutFixed16(&bytes, static_cast<uint16_t>(name.size()));
  // The name sits in a fixed field of 256 bytes: "2.MSG" is followed by 251 NULs. A name longer
  // than 256 would make the subtraction wrap round.
  bytes += name + std::string(256 - name.size(), '\0');
  platform::PutFixed32(&bytes, static_cast<uint32_t>(base));
  platform::PutFixed32(&bytes, static_cast<uint32_t>(count));
  platform::PutFixed32(&bytes, text_length);
  platform::PutFixed32(&bytes, platform::Fnv1a32(bytes));
  return bytes;
}

std::string Packing() {
  quasp::scan::PackingNote note;
  note.header.orig_node = 5555;
  note.header.dest_node = 5;
  note.header.orig_net = note.header.dest_net = 280;
  note.header.orig_zone = note.header.dest_zone = 2;
  note.length_before = 0;
  note.is_new = true;
  note.packet = "311652A0.PKT";
  note.bundle = "00000000.MO0";
  return quasp::scan::EncodePackingNote(note);
}

std::vector<std::pair<std::string, std::string>> RunStateSeeds() {
  const std::string set_aside = quasp::fuzz::RunStatePacket();
  // The torn seed cuts a 14-byte commit file to 9 bytes, in the middle of its boot length, and the
  // checkpoint to 300, inside its first 322-byte point.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"carried-over.state", StateFile("HIGHWATR.QSP", HighWater(1, 0)) +
                                 StateFile("AREASTAT.QSP", AreaStats(3)) +
                                 StateFile("LINK.LOG", "ECHO.ONE\r\nNO.SUCH.AREA\r\n") +
                                 StateFile("SERIAL.QSP", Serial(0x5B000000, 20261221, 300000))},
      {"marks-out-of-range.state", StateFile("HIGHWATR.QSP", HighWater(500, -3)) +
                                       StateFile("AREASTAT.QSP", AreaStats(0)) +
                                       StateFile("LINK.LOG", std::string("\r\n\x01\0\xff", 5))},
      {"checkpoint-of-another-packet.state", StateFile("RESUME.QSP", Resume())},
      {"group-of-another-boot.state",
       StateFile("COMMIT.QSP", Commit(0, "00000000-0000-0000-0000-000000000000")) +
           StateFile("temp/0000BBBB.TSD", set_aside)},
      {"group-torn.state", StateFile("COMMIT.QSP", Commit(7, "").substr(0, 9)) +
                               StateFile("RESUME.QSP", Resume().substr(0, 300))},
      {"scan-interrupted.state", StateFile("SCANNING.QSP", Journal()) +
                                     StateFile("311652A0.PKT", OutboundPacket()) +
                                     StateFile("SERIAL.QSP", Serial(1, 20261221, 1727999))},
      {"bundle-failed-twice.state",
       StateFile("UNPACK.QSP", "2 15 0000FFFF.MO0\r\n1 99 OTHER.TU1\r\n") +
           StateFile("BUNDLE.QSP", "M0000FFFF.MO0\r\n")},
      {"netmail-import-interrupted.state", StateFile("IMPORT.QSP", Intent("2.MSG", 3, 0, 0))},
      {"packing-interrupted.state",
       StateFile("PACKING.QSP", Packing()) + StateFile("311652A0.PKT", OutboundPacket() + "\0\0")},
  };
  // Inputs can simply be joined because each record carries its own length. Where a file occurs
  // more than once the last record wins, so RESUME.QSP and COMMIT.QSP end up as their torn
  // versions.
  std::string everything;
  for (const auto& [name, input] : seeds) everything += input;
  seeds.emplace_back("all-at-once.state", everything);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS-DIR\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  // Files of the same name are overwritten, but nothing is deleted: after a seed is renamed, its
  // old file stays in the corpus until removed by hand.
  for (const auto& [name, input] : BaseSeeds()) {
    Write(corpus / "scan_base" / name, input);
    Write(corpus / "fix_base" / name, input);
  }
  for (const auto& [name, input] : RunStateSeeds()) Write(corpus / "run_state" / name, input);
  return 0;
}
