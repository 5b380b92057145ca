// pktdump: shows type-2 packets as text: the header's addresses and date,
// then each message's addresses, names, subject, date and text, control
// lines shown with "^A" in front. For the demo node and for looking at what
// a scan sent.
//
//   pktdump FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/coding.h"

namespace {

using quasp::platform::DecodeInt16;

// Returns the bytes from *pos up to the next null and leaves *pos just past that null, so
// successive calls read successive fields.
std::string Text(const std::string& bytes, size_t* pos) {
  const size_t end = bytes.find('\0', *pos);
  const size_t stop = end == std::string::npos ? bytes.size() : end;
  std::string s = bytes.substr(*pos, stop - *pos);
  *pos = stop + 1;
  return s;
}

// A CR ends a line and LFs are dropped; a last line without its CR is printed by the test after
// the loop.
void ShowText(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') {
      std::printf("    %s\n", line.c_str());
      line.clear();
    } else if (c == '\x01') {
      line += "^A";
    } else if (c != '\n') {
      line += c;
    }
  }
  if (!line.empty()) std::printf("    %s\n", line.c_str());
}

int Dump(const char* name) {
  std::ifstream in(name, std::ios::binary);
  const std::string b(std::istreambuf_iterator<char>(in), {});
  // A file that cannot be opened reads as empty and ends here too. The header fields decoded below
  // lie within these 58 bytes.
  if (b.size() < 58) {
    std::printf("%s: not a packet (%zu bytes)\n", name, b.size());
    return 1;
  }
  const char* h = b.data();
  std::printf("%s: packet from %d:%d/%d.%d to %d:%d/%d.%d, made %04d-%02d-%02d %02d:%02d:%02d\n",
              name, DecodeInt16(h + 46), DecodeInt16(h + 20), DecodeInt16(h + 0),
              DecodeInt16(h + 50), DecodeInt16(h + 48), DecodeInt16(h + 22), DecodeInt16(h + 2),
              DecodeInt16(h + 52), DecodeInt16(h + 4), DecodeInt16(h + 6) + 1, DecodeInt16(h + 8),
              DecodeInt16(h + 10), DecodeInt16(h + 12), DecodeInt16(h + 14));
  size_t pos = 58;
  int n = 0;
  // The type word is decoded only once its two bytes are known to be there. The fixed part of 34
  // bytes, 14 and then the 20-byte date, must be whole before it is read.
  while (pos + 2 <= b.size() && DecodeInt16(&b[pos]) == 2 && pos + 34 <= b.size()) {
    const char* m = b.data() + pos;
    const std::string date(m + 14, 19);
    const int attribute = DecodeInt16(m + 10);
    pos += 34;
    // The declarators are evaluated left to right and each call moves pos, so their order has to
    // be that of the fields in the packet.
    const std::string to = Text(b, &pos), from = Text(b, &pos), subject = Text(b, &pos);
    const std::string text = Text(b, &pos);
    std::printf("\n  message %d: %d/%d -> %d/%d%s, %s\n", ++n, DecodeInt16(m + 6),
                DecodeInt16(m + 2), DecodeInt16(m + 8), DecodeInt16(m + 4),
                attribute & 1 ? ", private" : "", date.c_str());
    std::printf("  From: %s\n  To:   %s\n  Subj: %s\n", from.c_str(), to.c_str(), subject.c_str());
    ShowText(text);
  }
  const bool marker = pos + 2 <= b.size() && DecodeInt16(&b[pos]) == 0;
  std::printf("\n  %d message(s), %s\n", n,
              marker ? "end-of-packet marker" : "NO end-of-packet marker");
  return marker ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pktdump FILE...\n");
    return 2;
  }
  int status = 0;
  // The results are ORed, so one bad file gives exit status 1 while the files after it are still
  // shown.
  for (int i = 1; i < argc; ++i) status |= Dump(argv[i]);
  return status;
}
