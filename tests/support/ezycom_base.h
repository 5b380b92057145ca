// Ezycom bases for the end-to-end tests of the maintenance commands, built
// and read here byte by byte from the record layout, independently of the
// program's own encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/coding.h"

namespace quasp::test_support {

struct RawMessage {
  int16_t prev = 0, next = 0;
  int32_t start = 0, length = 0;
  uint8_t attr = 0x40;  // local
  uint8_t who_to_length = 3, who_from_length = 5, subject_length = 0;
  std::string subject = "Subject";
  std::string text = "Hello\r";  // as stored, up to its NUL
};

struct RawBase {
  std::string header, text;
};

// A 186-byte record of `m` (its name fields: "All", "Sysop", the subject).
inline std::string RawHeaderRecord(const RawMessage& m) {
  std::string r;
  platform::PutFixed16(&r, static_cast<uint16_t>(m.prev));
  platform::PutFixed16(&r, static_cast<uint16_t>(m.next));
  platform::PutFixed32(&r, static_cast<uint32_t>(m.start));
  platform::PutFixed32(&r, static_cast<uint32_t>(m.length));
  for (int16_t v : {2, 280, 5555, 0, 2, 280, 5, 0, 0}) {
    platform::PutFixed16(&r, static_cast<uint16_t>(v));  // addresses, cost
  }
  r += static_cast<char>(m.attr);
  r += '\0';  // NetAttr
  r += '\0';  // ExtAttr
  platform::PutFixed32(&r, 0x5A8B7000);
  platform::PutFixed32(&r, 0x5A8B7001);
  auto field = [&r](uint8_t length_byte, const std::string& text, size_t width) {
    std::string f(width, '\0');
    f[0] = static_cast<char>(length_byte);
    f.replace(1, std::min(text.size(), width - 1), text.substr(0, width - 1));
    r += f;
  };
  field(m.who_to_length, "All", 36);
  field(m.who_from_length, "Sysop", 36);
  field(m.subject_length ? m.subject_length : static_cast<uint8_t>(m.subject.size()), m.subject,
        73);
  return r;
}

// The base files of `messages` as the tosser writes them: each text then a
// NUL, TextLength without it. A message with a nonzero `start` or `length`
// keeps the value given (a damaged header).
inline RawBase BuildRawBase(std::vector<RawMessage> messages) {
  RawBase files;
  for (RawMessage& m : messages) {
    if (m.start == 0) m.start = static_cast<int32_t>(files.text.size());
    if (m.length == 0) m.length = static_cast<int32_t>(m.text.size());
    files.text += m.text + '\0';
    files.header += RawHeaderRecord(m);
  }
  return files;
}

// One message of a base as the files hold it, read independently of the
// program's own decoder: every end-to-end test reads bases through this.
struct RawRead {
  int16_t prev = 0, next = 0;
  int32_t start = 0, length = 0;
  int16_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  int16_t orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
  uint8_t attr = 0, net_attr = 0;
  uint32_t post_date = 0, recv_date = 0;
  std::string to, from, subject;  // the texts their length bytes give
  std::string raw_text;           // TextLength bytes from TextStart, as stored
  std::string text;               // the same, cut at a NUL
  bool whole = false;             // the text lies within the text file
  bool nul_after = false;         // the byte after the text is a NUL
};

inline std::vector<RawRead> ReadRawBase(const RawBase& files) {
  auto length_field = [](const char* p, size_t width) {
    const uint8_t n = static_cast<uint8_t>(*p);
    return std::string(p + 1, n < width ? n : 0);
  };
  std::vector<RawRead> messages;
  for (size_t at = 0; at + 186 <= files.header.size(); at += 186) {
    const char* r = files.header.data() + at;
    RawRead m;
    m.prev = platform::DecodeInt16(r);
    m.next = platform::DecodeInt16(r + 2);
    m.start = platform::DecodeInt32(r + 4);
    m.length = platform::DecodeInt32(r + 8);
    int16_t* address[] = {&m.dest_zone, &m.dest_net, &m.dest_node, &m.dest_point,
                          &m.orig_zone, &m.orig_net, &m.orig_node, &m.orig_point};
    for (int k = 0; k < 8; ++k) *address[k] = platform::DecodeInt16(r + 12 + 2 * k);
    m.attr = static_cast<uint8_t>(r[30]);
    m.net_attr = static_cast<uint8_t>(r[31]);
    m.post_date = platform::DecodeFixed32(r + 33);
    m.recv_date = platform::DecodeFixed32(r + 37);
    m.to = length_field(r + 41, 36);
    m.from = length_field(r + 77, 36);
    m.subject = length_field(r + 113, 73);
    m.whole = m.start >= 0 && m.length > 0 &&
              static_cast<size_t>(m.start) + static_cast<size_t>(m.length) <= files.text.size();
    if (m.whole) {
      m.raw_text = files.text.substr(static_cast<size_t>(m.start), static_cast<size_t>(m.length));
      m.text = m.raw_text.substr(0, m.raw_text.find('\0'));
      const size_t after = static_cast<size_t>(m.start) + static_cast<size_t>(m.length);
      m.nul_after = after < files.text.size() && files.text[after] == '\0';
    }
    messages.push_back(m);
  }
  return messages;
}

// The files of base `n` below `msgbase` (a directory of the scratch node,
// relative to it): AREA<d>/MSGH<nnn>.BBS and MSGT<nnn>.BBS; empty when they
// are missing.
template <typename Node>
RawBase ReadBaseFiles(const Node& node, int n, const std::string& msgbase = "msgbase") {
  std::string digits = "00" + std::to_string(n);
  digits = digits.substr(digits.size() - 3);
  const std::string dir = msgbase + "/AREA" + std::to_string((n - 1) / 100 + 1) + "/";
  return RawBase{node.Read(dir + "MSGH" + digits + ".BBS"),
                 node.Read(dir + "MSGT" + digits + ".BBS")};
}

template <typename Node>
std::vector<RawRead> ReadBase(const Node& node, int n, const std::string& msgbase = "msgbase") {
  return ReadRawBase(ReadBaseFiles(node, n, msgbase));
}

}  // namespace quasp::test_support
