// bbswrite: writes a message into an Ezycom message base the way the BBS
// does when a user enters one: the header appended with the pending-export
// bit and the local bit set, the text ended by a NUL that its length counts,
// and the base marked in the export list MSGEXPRT.BBS. For the demo node.
//
//   bbswrite MSGBASE-DIR BASE FROM TO SUBJECT [--private] [--netmail Z:N/F.P] < text
//
// The text is read from standard input; its line feeds become CRs.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/coding.h"

namespace {

namespace fs = std::filesystem;
using quasp::platform::EncodeFixed16;
using quasp::platform::EncodeFixed32;

constexpr size_t kHeaderSize = 186;

// The entry of `dir` named `name` in any letter case, or `name` itself.
fs::path Entry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = std::toupper(n[i]) == std::toupper(name[i]);
    if (same) return e.path();
  }
  return dir / name;
}

void LengthField(char* at, const std::string& text, size_t width) {
  const size_t n = std::min(text.size(), width - 1);
  at[0] = static_cast<char>(n);
  for (size_t i = 0; i < n; ++i) at[1 + i] = text[i];
}

uint32_t DosNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm = *std::localtime(&t);
  return static_cast<uint32_t>((tm.tm_year - 80) << 25 | (tm.tm_mon + 1) << 21 | tm.tm_mday << 16 |
                               tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: bbswrite MSGBASE-DIR BASE FROM TO SUBJECT [--private] "
                 "[--netmail Z:N/F.P] < text\n");
    return 2;
  }
  const fs::path msgbase = argv[1];
  const int base = std::atoi(argv[2]);
  bool is_private = false;
  int zone = 0, net = 0, node = 0, point = 0;
  bool netmail = false;
  for (int i = 6; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--private") {
      is_private = true;
    } else if (arg == "--netmail" && i + 1 < argc) {
      netmail = std::sscanf(argv[++i], "%d:%d/%d.%d", &zone, &net, &node, &point) >= 3;
    }
  }
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  for (char& c : text) c = c == '\n' ? '\r' : c;

  const fs::path dir = Entry(msgbase, "AREA" + std::to_string((base - 1) / 100 + 1));
  fs::create_directories(dir);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", base % 1000);
  const fs::path headers = Entry(dir, std::string("MSGH") + digits + ".BBS");
  const fs::path texts = Entry(dir, std::string("MSGT") + digits + ".BBS");
  std::error_code ec;
  const uintmax_t text_start = fs::exists(texts) ? fs::file_size(texts, ec) : 0;
  const uintmax_t header_at = fs::exists(headers) ? fs::file_size(headers, ec) / kHeaderSize : 0;

  char h[kHeaderSize] = {};
  EncodeFixed32(h + 4, static_cast<uint32_t>(text_start));
  EncodeFixed32(h + 8, static_cast<uint32_t>(text.size() + 1));  // the NUL counted
  EncodeFixed16(h + 12, static_cast<uint16_t>(zone));
  EncodeFixed16(h + 14, static_cast<uint16_t>(net));
  EncodeFixed16(h + 16, static_cast<uint16_t>(node));
  EncodeFixed16(h + 18, static_cast<uint16_t>(point));
  h[30] = static_cast<char>((netmail ? 0x02 : 0x20) | 0x40 | (is_private ? 0x08 : 0));
  EncodeFixed32(h + 33, DosNow());
  EncodeFixed32(h + 37, DosNow());
  LengthField(h + 41, argv[4], 36);
  LengthField(h + 77, argv[3], 36);
  LengthField(h + 113, argv[5], 73);

  std::fstream(texts, std::ios::binary | std::ios::app) << text << '\0';
  std::fstream out(headers, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) out.open(headers, std::ios::binary | std::ios::out);
  out.seekp(static_cast<std::streamoff>(header_at * kHeaderSize));
  out.write(h, kHeaderSize);

  const fs::path list = Entry(msgbase, "MSGEXPRT.BBS");
  std::string marks;
  {
    std::ifstream in(list, std::ios::binary);
    marks.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (marks.size() < static_cast<size_t>(base)) marks.resize(base, '\0');
  marks[base - 1] = 1;
  std::ofstream(list, std::ios::binary | std::ios::trunc) << marks;
  return 0;
}
