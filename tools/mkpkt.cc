// mkpkt: writes deterministic type-2 echomail packets for the demo node, the
// tests and the benchmarks. Every message is a pure function of the seed and
// its serial number, so a duplicate is simply an earlier serial generated
// again: byte for byte the same message, possibly in a later packet.
//
//   mkpkt --out DIR [--packets N] [--messages M] [--areas A] [--seed S]
//         [--dupes PCT] [--min-body B] [--max-body B]
//         [--from Z:N/F] [--to Z:N/F]
//   mkpkt --areas A --list-areas      prints the area tags, one a line
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"

namespace {

namespace fido = quasp::fido;

struct Address {
  int zone = 0, net = 0, node = 0;
};

struct Options {
  std::string out;
  int packets = 1, messages = 10, areas = 5, dupes = 3;
  uint64_t seed = 1;
  int min_body = 200, max_body = 8192;
  Address from{2, 280, 5}, to{2, 280, 5555};
  bool list_areas = false;
};

// splitmix64: the standard library's distributions differ between library
// versions, and the packets must not.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The state is the last value returned, so a sequence is fixed by its seed and the order of the
// calls. Adding, dropping or moving one draw changes what the later draws give, and with it the
// generated packets.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return state_ = Mix(state_); }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // The top 53 bits divided by 2^53, which a double holds exactly: the result can be 0 but stays
  // below 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

const char* const kTagNames[] = {"FIDOTEST",   "LINUX", "BBS_CARNIVAL", "RETRO.COMP", "NET_DEV",
                                 "ASIAN_LINK", "SYSOP", "FN_SYSOP",     "HAM",        "CHAT"};
const char* const kNames[] = {"Anna Berg",    "Jan Smit",   "Kees de Vries", "Ola Nordmann",
                              "Piet Klaasen", "Mary Jones", "Tom Walker",    "Ulla Lind",
                              "Rita Hayes",   "Sam Fisher", "Eva Holm",      "Nils Persson"};
const char* const kWords[] = {
    "the",    "node",  "mail",    "packet", "echo",   "tosser",   "bundle",  "message",
    "base",   "area",  "uplink",  "point",  "modem",  "sysop",    "reader",  "tonight",
    "works",  "again", "from",    "with",   "about",  "nodelist", "zone",    "net",
    "really", "think", "because", "should", "anyone", "config",   "dupes",   "origin",
    "route",  "poll",  "crash",   "hold",   "direct", "file",     "request", "and"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <typename T, size_t N>
const char* Pick(const T (&list)[N], Random& rng) {
  return list[rng.Below(static_cast<int>(N))];
}

// The names repeat every ten indexes, with a number added from the second round on to keep the
// tags distinct: 3 gives RETRO.COMP, 13 gives RETRO.COMP.2 and 23 gives RETRO.COMP.3. The 10 has
// to match the length of kTagNames.
std::string AreaTag(int index) {
  std::string tag = kTagNames[index % 10];
  if (index >= 10) tag += "." + std::to_string(index / 10 + 1);
  return tag;
}

std::string FidoDate(uint64_t serial) {
  // One message every 37 seconds from 1 Jan 2026; months of 28 days keep the
  // arithmetic simple and every date valid.
  uint64_t t = serial * 37;
  // Serial 2336 gives t = 86432, one day and 32 seconds, and so "02 Jan 26  00:00:32". Twelve
  // months of 28 days make the 336-day year below.
  int second = t % 60, minute = t / 60 % 60, hour = t / 3600 % 24;
  uint64_t days = t / 86400;
  int day = days % 28 + 1, month = days / 28 % 12, year = (26 + days / 336) % 100;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", day, kMonths[month], year, hour,
                minute, second);
  return std::string(buf, 19) + '\0';  // exactly the 20-byte field
}

// Words collect in line and move to body with a CR when the next word would take the line past 72
// characters. The length is tested before a word is added, so the last word and the final CR can
// take the text a little past it.
std::string Body(Random& rng, int length) {
  std::string body, line;
  while (static_cast<int>(body.size() + line.size()) < length) {
    std::string word = Pick(kWords, rng);
    if (line.size() + word.size() + 1 > 72) {
      body += line + '\r';
      line.clear();
      if (rng.Below(6) == 0) body += '\r';  // a paragraph break now and then
    }
    line += line.empty() ? word : " " + word;
  }
  return body + line + '\r';
}

// The complete packed message of one serial: header, names, subject and the
// text with its control lines.
std::string PackedMessage(const Options& o, uint64_t serial) {
  // The seed and the serial alone start the generator, so a message owes nothing to the ones
  // before it, and a serial used again as a duplicate replays the same draws.
  Random rng(Mix(o.seed) ^ Mix(serial + 1));
  fido::PackedMessage m;
  m.header.orig_node = static_cast<int16_t>(o.from.node);
  m.header.dest_node = static_cast<int16_t>(o.to.node);
  m.header.orig_net = static_cast<int16_t>(o.from.net);
  m.header.dest_net = static_cast<int16_t>(o.to.net);
  m.header.date = FidoDate(serial);
  m.to = rng.Below(4) == 0 ? Pick(kNames, rng) : "All";
  m.from = Pick(kNames, rng);
  m.subject = std::string(rng.Below(3) == 0 ? "Re: " : "") + Pick(kWords, rng) + " " +
              Pick(kWords, rng) + " " + Pick(kWords, rng);

  // Log-uniform body lengths: many short messages, a few long ones; 200 to
  // 8192 bytes averages about 2.2 KB.
  double span = std::log(static_cast<double>(o.max_body) / o.min_body);
  int length = static_cast<int>(o.min_body * std::exp(rng.Unit() * span));
  std::string from2d = std::to_string(o.from.net) + "/" + std::to_string(o.from.node);
  char msgid[64];
  // The id comes from the seed and serial, not from rng, and keeps the low 32 bits as eight hex
  // digits. A duplicate therefore repeats the id of its original.
  std::snprintf(msgid, sizeof msgid, "%d:%s %08x", o.from.zone, from2d.c_str(),
                static_cast<unsigned>(Mix(o.seed * 7919 + serial)));
  m.text = "AREA:" + AreaTag(rng.Below(o.areas)) + '\r';
  // A hex escape takes in every hex digit after it. M and P are none, but a control line whose
  // keyword starts with A to F would need the literal split after the escape.
  m.text += std::string("\x01MSGID: ") + msgid + '\r';
  m.text += "\x01PID: mkpkt 1\r";
  m.text += Body(rng, length);
  m.text += "--- mkpkt\r * Origin: Generated test traffic (" + std::to_string(o.from.zone) + ":" +
            from2d + ")\r";
  m.text += "SEEN-BY: " + from2d + " " + std::to_string(o.to.node) + "\r";
  m.text += "\x01PATH: " + from2d + "\r";
  return fido::EncodePackedMessage(m);
}

std::string PacketHeader(const Options& o) {
  fido::PacketHeader h;
  h.orig_node = static_cast<int16_t>(o.from.node);
  h.dest_node = static_cast<int16_t>(o.to.node);
  // A fixed date instead of the clock, because the time of the run would otherwise show in the
  // bytes.
  h.year = 2026;
  h.month = 0;  // January
  h.day = 1;
  h.hour = 12;
  h.orig_net = static_cast<int16_t>(o.from.net);
  h.dest_net = static_cast<int16_t>(o.to.net);
  h.orig_zone_q = h.orig_zone = static_cast<int16_t>(o.from.zone);
  h.dest_zone_q = h.dest_zone = static_cast<int16_t>(o.to.zone);
  std::string bytes(fido::kPacketHeaderSize, '\0');
  fido::EncodePacketHeader(h, quasp::platform::FixedSpan<fido::kPacketHeaderSize>(bytes));
  return bytes;
}

bool ParseAddress(const char* text, Address* a) {
  return std::sscanf(text, "%d:%d/%d", &a->zone, &a->net, &a->node) == 3;
}

constexpr const char* kUsage =
    "usage: mkpkt --out DIR [--packets N] [--messages M] [--areas A]\n"
    "       [--seed S] [--dupes PCT] [--min-body B] [--max-body B]\n"
    "       [--from Z:N/F] [--to Z:N/F]\n"
    "       mkpkt --areas A --list-areas\n"
    "Writes N type-2 packets of M echomail messages each over A areas; the same\n"
    "arguments always give the same bytes.\n";

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "mkpkt: %s\n%s", why, kUsage);
  std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--list-areas") {
      o.list_areas = true;
      continue;
    }
    // Options without a value are dealt with above; from here each one takes the next argument,
    // which the ++i below consumes.
    if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--out") o.out = value;
    else if (arg == "--packets") o.packets = std::atoi(value);
    else if (arg == "--messages") o.messages = std::atoi(value);
    else if (arg == "--areas") o.areas = std::atoi(value);
    else if (arg == "--seed") o.seed = std::strtoull(value, nullptr, 10);
    else if (arg == "--dupes") o.dupes = std::atoi(value);
    else if (arg == "--min-body") o.min_body = std::atoi(value);
    else if (arg == "--max-body") o.max_body = std::atoi(value);
    else if (arg == "--from") {
      if (!ParseAddress(value, &o.from)) Usage("bad --from");
    } else if (arg == "--to") {
      if (!ParseAddress(value, &o.to)) Usage("bad --to");
    } else Usage(("unknown option " + arg).c_str());
  }
  // The checks wait until all options are read, so --min-body and --max-body can come in either
  // order. Random::Below divides by areas and the length formula by min_body, which is why neither
  // may be 0.
  if (o.areas < 1 || o.packets < 0 || o.messages < 0) Usage("counts must be positive");
  if (o.min_body < 1 || o.max_body < o.min_body) Usage("need 1 <= min-body <= max-body");
  if (o.dupes < 0 || o.dupes > 100) Usage("--dupes is a percentage");
  if (!o.list_areas && o.out.empty()) Usage("--out is required");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  if (o.list_areas) {
    for (int i = 0; i < o.areas; ++i) std::printf("%s\n", AreaTag(i).c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  // Duplicates are drawn from a generator of their own, apart from the one each message starts for
  // itself.
  Random dupe_rng(Mix(o.seed ^ 0xD0BE));
  uint64_t next_serial = 0;
  long total = 0, dupes = 0;
  for (int p = 0; p < o.packets; ++p) {
    char name[32];
    // Seed 1 and packet 10 give /0001000A.PKT. Only the low 16 bits of the seed are in the name,
    // so seeds 1 and 65537 write the same file names, and a later run into the same directory
    // replaces the earlier files.
    std::snprintf(name, sizeof name, "/%04X%04X.PKT", static_cast<unsigned>(o.seed & 0xFFFF),
                  static_cast<unsigned>(p));
    std::string path = o.out + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::string bytes = PacketHeader(o);
    for (int i = 0; i < o.messages; ++i) {
      uint64_t serial;
      // The first message has nothing to repeat, and the test on next_serial also keeps the modulo
      // below from dividing by zero. Below(100) gives 0 to 99, so a setting of 3 accepts three
      // values in a hundred, 0 none and 100 all.
      if (next_serial > 0 && dupe_rng.Below(100) < o.dupes) {
        serial = dupe_rng.Next() % next_serial;
        ++dupes;
      } else {
        serial = next_serial++;
      }
      bytes += PackedMessage(o, serial);
      ++total;
    }
    bytes += fido::kEndOfPacket;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // what stdio still buffers, so a full disk may show only here.
    if (std::fclose(f) != 0 || !ok) {
      std::perror(path.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "mkpkt: %d packet(s), %ld message(s), %ld duplicate(s) in %s\n", o.packets,
               total, dupes, o.out.c_str());
  return 0;
}
