// benchfill: writes the large inputs of the benchmarks directly, far faster
// than entering messages one at a time.
//
//   benchfill bases MSGBASE-DIR MSG-DIR MESSAGES AREAS [DELETED-EVERY [TEXT-SIZE]]
//     MESSAGES messages over the bases 1..AREAS (message i goes to base
//     i % AREAS + 1), each as the BBS writes a new message: pending export
//     and local, its text ended by a NUL that the length counts, the base
//     marked in MSGEXPRT.BBS. With DELETED-EVERY K (not 0) every Kth
//     message is marked deleted instead (for PACK). The body of a text is
//     up to TEXT-SIZE bytes (4000, about 2 KB on average; a base's texts
//     must stay within the 16 MB its pointers reach). When MSG-DIR is not "-", the same
//     messages are also written as local *.MSG files in MSG-DIR/1 ..
//     MSG-DIR/AREAS, numbered from 2 (1.msg is crashmail's high-water mark).
//
//   benchfill dupes SYSTEM-DIR ENTRIES
//     a duplicate database of ENTRIES keys that no tossed message matches.
//
// Every text is a function of the message number, so runs are repeatable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/string_hash.h"
#include "platform/coding.h"

namespace {

namespace fs = std::filesystem;
using quasp::platform::EncodeFixed16;
using quasp::platform::EncodeFixed32;

constexpr size_t kBaseHeaderSize = 186;
constexpr size_t kStoredHeaderSize = 190;
constexpr uint32_t kPostDate = (15u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (7u << 5);
constexpr const char* kDateText = "05 Mar 95  14:07:36";

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

FILE* OpenOut(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static std::vector<std::vector<char>> buffers;
  buffers.emplace_back(1 << 16);
  std::setvbuf(f, buffers.back().data(), _IOFBF, buffers.back().size());
  return f;
}

void Put(FILE* f, const void* bytes, size_t n) {
  if (std::fwrite(bytes, 1, n, f) != n) {
    std::perror("benchfill: write");
    std::exit(1);
  }
}

void Close(FILE* f) {
  if (std::fclose(f) != 0) {
    std::perror("benchfill: close");
    std::exit(1);
  }
}

// Lines of words, from a twentieth of `most` bytes to `most`, then a tear
// line and an origin.
std::string Text(uint64_t serial, size_t most) {
  static const char* const kWords[] = {"the",    "packet", "tosser", "echo",    "node", "mail",
                                       "bundle", "uplink", "sysop",  "message", "area", "point",
                                       "zone",   "net",    "modem",  "night"};
  uint64_t r = Mix(serial + 1);
  const size_t size = most / 20 + r % (most - most / 20 + 1);
  std::string text;
  std::string line;
  while (text.size() < size) {
    r = Mix(r);
    line += kWords[r % 16];
    if (line.size() > 60) {
      text += line + "\r";
      line.clear();
    } else {
      line += ' ';
    }
  }
  text += "\r--- Bench " + std::to_string(serial) + "\r * Origin: Bench node (2:280/5555)\r";
  return text;
}

void LengthField(char* at, const std::string& text, size_t width) {
  const size_t n = std::min(text.size(), width - 1);
  at[0] = static_cast<char>(n);
  text.copy(at + 1, n);
}

int Bases(const fs::path& msgbase, const std::string& msg_dir, int64_t messages, int areas,
          int64_t deleted_every, size_t most_text) {
  std::vector<FILE*> headers(areas), texts(areas);
  std::vector<uint32_t> text_size(areas, 0), msg_number(areas, 2);
  for (int b = 1; b <= areas; ++b) {
    const fs::path dir = msgbase / ("AREA" + std::to_string((b - 1) / 100 + 1));
    fs::create_directories(dir);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", b % 1000);
    headers[b - 1] = OpenOut(dir / (std::string("MSGH") + digits + ".BBS"));
    texts[b - 1] = OpenOut(dir / (std::string("MSGT") + digits + ".BBS"));
    if (msg_dir != "-") fs::create_directories(fs::path(msg_dir) / std::to_string(b));
  }
  for (int64_t i = 0; i < messages; ++i) {
    const int b = static_cast<int>(i % areas);
    const std::string text = Text(static_cast<uint64_t>(i), most_text);
    const std::string from = "Bench Writer " + std::to_string(i % 97);
    const std::string to = "All";
    const std::string subject = "Bench message " + std::to_string(i);
    const bool deleted = deleted_every > 0 && i % deleted_every == deleted_every - 1;

    char h[kBaseHeaderSize] = {};
    EncodeFixed32(h + 4, text_size[b]);
    EncodeFixed32(h + 8, static_cast<uint32_t>(text.size() + 1));
    h[30] = static_cast<char>(deleted ? 0x01 | 0x40 : 0x20 | 0x40);
    EncodeFixed32(h + 33, kPostDate);
    EncodeFixed32(h + 37, kPostDate);
    LengthField(h + 41, to, 36);
    LengthField(h + 77, from, 36);
    LengthField(h + 113, subject, 73);
    Put(headers[b], h, sizeof h);
    Put(texts[b], text.c_str(), text.size() + 1);
    text_size[b] += static_cast<uint32_t>(text.size() + 1);

    if (msg_dir == "-") continue;
    char s[kStoredHeaderSize] = {};
    from.copy(s, 35);
    to.copy(s + 36, 35);
    subject.copy(s + 72, 71);
    std::string(kDateText).copy(s + 144, 19);
    EncodeFixed16(s + 166, 5);     // to 280/5
    EncodeFixed16(s + 168, 5555);  // from 280/5555
    EncodeFixed16(s + 172, 280);
    EncodeFixed16(s + 174, 280);
    EncodeFixed16(s + 186, 0x0100);  // local
    FILE* m = OpenOut(fs::path(msg_dir) / std::to_string(b + 1) /
                      (std::to_string(msg_number[b]++) + ".msg"));
    Put(m, s, sizeof s);
    Put(m, text.c_str(), text.size() + 1);
    Close(m);
  }
  for (int b = 0; b < areas; ++b) {
    Close(headers[b]);
    Close(texts[b]);
  }
  std::string marks(static_cast<size_t>(areas), '\1');
  FILE* list = OpenOut(msgbase / "MSGEXPRT.BBS");
  Put(list, marks.data(), marks.size());
  Close(list);
  return 0;
}

int Dupes(const fs::path& system, int64_t entries) {
  fs::create_directories(system);
  FILE* keys = OpenOut(system / "MSGID.QSP");
  FILE* pointers = OpenOut(system / "MSGIDPTR.QSP");
  FILE* hashes = OpenOut(system / "MSGIDFST.QSP");
  uint32_t position = 1;
  for (int64_t i = 0; i < entries; ++i) {
    // Shaped like a tosser's key: names, subject, date, tag, text hash.
    std::string key = "AllFilled " + std::to_string(i % 97) + "Filled subject " +
                      std::to_string(i) + std::string(kDateText) + '\0' + "BENCH.FILLED";
    const uint64_t r = Mix(static_cast<uint64_t>(i));
    key.push_back(static_cast<char>(r & 0xFF));
    key.push_back(static_cast<char>((r >> 8) & 0xFF));
    char record[6];
    EncodeFixed32(record, position);
    EncodeFixed16(record + 4, static_cast<uint16_t>(key.size()));
    char hash[2];
    EncodeFixed16(hash, quasp::fido::StringHash16(key));
    Put(keys, key.data(), key.size());
    Put(pointers, record, sizeof record);
    Put(hashes, hash, sizeof hash);
    position += static_cast<uint32_t>(key.size());
  }
  Close(keys);
  Close(pointers);
  Close(hashes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "bases" && argc >= 6 && argc <= 8) {
    const size_t text_size = argc == 8 ? std::strtoull(argv[7], nullptr, 10) : 4000;
    return Bases(argv[2], argv[3], std::atoll(argv[4]), std::atoi(argv[5]),
                 argc >= 7 ? std::atoll(argv[6]) : 0, text_size < 20 ? 20 : text_size);
  }
  if (mode == "dupes" && argc == 4) return Dupes(argv[2], std::atoll(argv[3]));
  std::fprintf(
      stderr,
      "usage: benchfill bases MSGBASE-DIR MSG-DIR MESSAGES AREAS [DELETED-EVERY [TEXT-SIZE]]\n"
      "       benchfill dupes SYSTEM-DIR ENTRIES\n");
  return 2;
}
