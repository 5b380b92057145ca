/*
 * Prepares files for a node and examines what a run left, working on raw bytes and outside tools.
 * Bases are written as a header file and a text file, and single attribute bytes are read back by
 * their offset. The packet reader walks a byte string from message to message and reports damage
 * in its result instead of throwing. The archive and directory helpers sort names, because a
 * directory has no fixed order. The functions keep no state of their own; what they share lies in
 * the node's directory.
 */
#include "tests/support/scan_support.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ezycom/message_base.h"
#include "frame/fixed_fields.h"
#include "gtest/gtest.h"
#include "platform/coding.h"

namespace quasp::test_support {

namespace fs = std::filesystem;

// Years count from 1980 and seconds are halved, so an odd second is lost: 2026-12-21 14:05:09
// gives 0x5D9570A4, whose second field is 4 and reads back as 8.
uint32_t DosPacked(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
                               minute << 5 | second / 2);
}

namespace {

// A hundred bases share a directory: 1 to 100 go to AREA1, 101 starts AREA2.
std::string BaseDir(int n) { return "msgbase/AREA" + std::to_string((n - 1) / 100 + 1); }
std::string Digits(int n) {
  // Pads to three digits by keeping the last three characters: 7 gives "0007", then "007".
  std::string d = "000" + std::to_string(n);
  return d.substr(d.size() - 3);
}

}  // namespace

void WriteBase(ScratchNode& node, int n, const std::vector<BaseMessage>& messages) {
  std::string headers, texts;
  for (const BaseMessage& m : messages) {
    ezycom::MessageHeader h;
    // Taken before the text is appended, so it is the offset at which this text will start.
    h.TextStart = static_cast<int32_t>(texts.size());
    // Only the stored length varies; the NUL itself is written below in both cases.
    h.TextLength = static_cast<int32_t>(m.text.size() + (m.length_counts_nul ? 1 : 0));
    h.MsgAttr = m.msg_attr;
    h.NetAttr = m.net_attr;
    h.PostDate = m.post_date;
    h.RecvDate = m.post_date;
    h.DestZone = m.dest_zone;
    h.DestNet = m.dest_net;
    h.DestNode = m.dest_node;
    h.DestPoint = m.dest_point;
    h.OrigNet = m.orig_net;
    h.OrigNode = m.orig_node;
    h.WhoTo = frame::ToLengthField(m.to, 36);
    h.WhoFrom = frame::ToLengthField(m.from, 36);
    h.Subject = frame::ToLengthField(m.subject, 73);
    char bytes[ezycom::kHeaderSize];
    ezycom::EncodeHeader(h, bytes);
    headers.append(bytes, sizeof bytes);
    texts += m.text;
    texts.push_back('\0');
  }
  node.Write(BaseDir(n) + "/MSGH" + Digits(n) + ".BBS", headers);
  node.Write(BaseDir(n) + "/MSGT" + Digits(n) + ".BBS", texts);
}

uint8_t StoredMsgAttr(const ScratchNode& node, int n, int k) {
  const std::string h = node.Read(BaseDir(n) + "/MSGH" + Digits(n) + ".BBS");
  // Message 2 has its byte at kHeaderSize + 30. A missing file reads as empty, so at() throws for
  // it, as it does for a k past the last message.
  return static_cast<uint8_t>(h.at((k - 1) * ezycom::kHeaderSize + 30));
}

uint8_t StoredNetAttr(const ScratchNode& node, int n, int k) {
  const std::string h = node.Read(BaseDir(n) + "/MSGH" + Digits(n) + ".BBS");
  return static_cast<uint8_t>(h.at((k - 1) * ezycom::kHeaderSize + 31));
}

void MarkForExport(ScratchNode& node, const std::vector<int>& bases, int slots) {
  // One byte for each base, rounded up to a multiple of four: 999 slots make 1000 bytes. Every
  // base number given must lie between 1 and that length.
  std::string list(static_cast<size_t>(4 * ((slots - 1) / 4 + 1)), '\0');
  for (int b : bases) list[static_cast<size_t>(b - 1)] = 1;
  node.Write("msgbase/MSGEXPRT.BBS", list);
}

PacketRead ReadPacketBytes(const std::string& bytes) {
  PacketRead read;
  if (bytes.size() < 58) {
    read.error = "shorter than a packet header";
    return read;
  }
  // The packet header is skipped unread; messages start right after it.
  size_t pos = 58;
  while (true) {
    if (pos + 2 > bytes.size()) {
      read.error = "ends without its marker at " + std::to_string(pos);
      return read;
    }
    const uint16_t type = platform::DecodeFixed16(&bytes[pos]);
    if (type == 0) {
      // The zero word must be the last two bytes. A packet of 60 bytes, header and marker alone,
      // is well formed and has no messages.
      read.well_formed = pos + 2 == bytes.size();
      if (!read.well_formed) read.error = "bytes after the marker";
      return read;
    }
    // The 34 bytes include the type word just read, so the stored header begins with it.
    if (type != 2 || pos + 34 > bytes.size()) {
      read.error = "torn or damaged message at " + std::to_string(pos);
      return read;
    }
    PacketRead::Message m;
    m.header = bytes.substr(pos, 34);
    size_t p = pos + 34;
    // The order in which the NUL-ended strings follow the fixed part; each one starts just after
    // the NUL of the one before.
    std::string* fields[] = {&m.to, &m.from, &m.subject, &m.text};
    for (std::string* field : fields) {
      const size_t nul = bytes.find('\0', p);
      if (nul == std::string::npos) {
        // The messages read before the torn one stay in the result.
        read.error = "torn message at " + std::to_string(pos);
        return read;
      }
      *field = bytes.substr(p, nul - p);
      p = nul + 1;
    }
    read.messages.push_back(m);
    pos = p;
  }
}

std::vector<std::string> ListDir(const ScratchNode& node, const std::string& relative) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(node.Path(relative), ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ShellOutput(const std::string& command, const std::string& dir) {
  // The directory stands in single quotes, so its path must not contain one.
  const std::string line = "cd '" + dir + "' && " + command + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  // The exit status is dropped, so a failed command shows only through empty or short output.
  pclose(pipe);
  return out;
}

std::vector<Member> UnzipMembers(const ScratchNode& node, const std::string& bundle) {
  std::vector<Member> members;
  const std::string dir = node.Path("unzipped");
  // Starts from an empty directory, so that files from elsewhere do not count as members.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The -o option overwrites without asking, as a question would stall the test. If unzip extracts
  // nothing, the member list is empty.
  ShellOutput("unzip -qq -o '" + node.Path(bundle) + "' -d '" + dir + "'", node.dir());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    members.push_back({name, node.Read("unzipped/" + name)});
  }
  fs::remove_all(dir);
  return members;
}

std::string WriteCrashmailUplink(ScratchNode& node, const std::string& areas) {
  // Every path in the preferences is built on this one, which keeps crashmail's files inside the
  // node's directory.
  const std::string cm = node.Path("crash");
  for (const char* d : {"crash/inbound", "crash/outbound", "crash/temp", "crash/packets",
                        "crash/msg/bad", "crash/msg/netmail"}) {
    node.MakeDir(d);
  }
  // The caller's lines come last, after a finished line, so areas may be empty but must otherwise
  // hold whole lines.
  node.Write("crash/crashmail.prefs",
             "IMPORTSEENBY\nSYSOP \"Crash Sysop\"\nLOGFILE \"" + cm +
                 "/crashmail.log\"\n"
                 "LOGLEVEL 3\nDUPEFILE \"" +
                 cm +
                 "/dupes\" 10000\nDUPEMODE BAD\n"
                 "STATSFILE \"" +
                 cm + "/stats\"\nINBOUND \"" + cm +
                 "/inbound\"\n"
                 "OUTBOUND \"" +
                 cm + "/outbound\"\nTEMPDIR \"" + cm +
                 "/temp\"\n"
                 "CREATEPKTDIR \"" +
                 cm + "/temp\"\nPACKETDIR \"" + cm +
                 "/packets\"\n"
                 "PACKER \"ZIP\" \"zip -j %a %f\" \"unzip -j %a\" \"PK\"\n"
                 "AKA 2:280/5.0\nDOMAIN \"fidonet\"\nNODE 2:280/5555.0 \"ZIP\" \"\"\n"
                 "NETMAIL \"NETMAIL\" 2:280/5.0 MSG \"" +
                 cm +
                 "/msg/netmail\"\n"
                 "AREA \"BAD\" 2:280/5.0 MSG \"" +
                 cm + "/msg/bad\"\n" + areas);
  return cm + "/crashmail.prefs";
}

}  // namespace quasp::test_support
