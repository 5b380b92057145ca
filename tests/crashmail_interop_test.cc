// Mail from an independent tosser: a crashmail node (2:280/5) with a *.MSG
// area of its own gets messages written with crashwrite, tosses them into its
// area and exports them in a packet for our node (2:280/5555); quasp tosses
// that packet and every message must arrive in the Ezycom base unchanged.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/coding.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;
using platform::DecodeFixed16;
using platform::DecodeFixed32;

// Runs a program with its arguments passed as they are (names and subjects
// carry CP437 bytes, so no shell), output discarded. Returns the exit status.
int RunQuiet(const std::vector<std::string>& argv, const std::string& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The file of `dir` whose name matches `name` in any letter case ("" if none).
std::string FindNoCase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::toupper(a) == std::toupper(b);
        })) {
      return e.path().string();
    }
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct PackedMessage {
  std::string date, to, from, subject, text;
};

// A plain FTS-0001 reader, independent of the program's own packet code.
std::vector<PackedMessage> ReadPacket(const std::string& bytes) {
  std::vector<PackedMessage> messages;
  size_t pos = 58;
  auto nul_string = [&](size_t* p) {
    size_t end = bytes.find('\0', *p);
    std::string s = bytes.substr(*p, end - *p);
    *p = end + 1;
    return s;
  };
  while (pos + 34 <= bytes.size() && DecodeFixed16(&bytes[pos]) == 2) {
    PackedMessage m;
    m.date = bytes.substr(pos + 14, 20);
    pos += 34;
    m.to = nul_string(&pos);
    m.from = nul_string(&pos);
    m.subject = nul_string(&pos);
    m.text = nul_string(&pos);
    messages.push_back(m);
  }
  return messages;
}

// "22 Dec 26  11:36:05" as a DOS packed date and time (years from 1980).
uint32_t DosDate(const std::string& fido) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int day = std::stoi(fido.substr(0, 2));
  int month = static_cast<int>(kMonths.find(fido.substr(3, 3))) / 3 + 1;
  int year = std::stoi(fido.substr(7, 2)) - 80;
  if (year < 0) year += 100;
  int hour = std::stoi(fido.substr(11, 2)), minute = std::stoi(fido.substr(14, 2)),
      second = std::stoi(fido.substr(17, 2));
  return static_cast<uint32_t>(second / 2 | minute << 5 | hour << 11 | day << 16 | month << 21 |
                               year << 25);
}

struct Written {
  std::string from, to, subject, body;  // body with LF line ends, as crashwrite reads it
};

TEST(CrashmailInterop, MessagesExportedByCrashmailArriveIntact) {
  QUASP_REQUIRE_TOOL("crashmail");
  QUASP_REQUIRE_TOOL("crashwrite");
  ScratchNode node;
  const std::string cm = node.Path("crash");
  for (const char* d :
       {"crash/inbound", "crash/outbound", "crash/temp", "crash/packets", "crash/write",
        "crash/msg/bad", "crash/msg/netmail", "crash/msg/interop", "temp", "system", "msgbase"}) {
    node.MakeDir(d);
  }
  node.Write("crash/crashmail.prefs", "SYSOP \"Crash Sysop\"\nLOGFILE \"" + cm +
                                          "/crashmail.log\"\nLOGLEVEL 3\n"
                                          "DUPEFILE \"" +
                                          cm +
                                          "/dupes\" 1000\nDUPEMODE BAD\n"
                                          "STATSFILE \"" +
                                          cm +
                                          "/stats\"\n"
                                          "INBOUND \"" +
                                          cm + "/inbound\"\nOUTBOUND \"" + cm +
                                          "/outbound\"\n"
                                          "TEMPDIR \"" +
                                          cm + "/temp\"\nCREATEPKTDIR \"" + cm +
                                          "/temp\"\n"
                                          "PACKETDIR \"" +
                                          cm +
                                          "/packets\"\n"
                                          "AKA 2:280/5.0\nDOMAIN \"fidonet\"\n"
                                          // No packer: packets for our node stay plain *.pkt files.
                                          "NODE 2:280/5555.0 \"\" \"\"\n"
                                          "NETMAIL \"NETMAIL\" 2:280/5.0 MSG \"" +
                                          cm +
                                          "/msg/netmail\"\n"
                                          "AREA \"BAD\" 2:280/5.0 MSG \"" +
                                          cm +
                                          "/msg/bad\"\n"
                                          "AREA \"INTEROP.TEST\" 2:280/5.0 MSG \"" +
                                          cm +
                                          "/msg/interop\"\n"
                                          "EXPORT 2:280/5555.0\n");

  std::string long_body;
  for (int i = 1; i <= 60; ++i) {
    long_body += "Line " + std::to_string(i) +
                 " of a text well over one kilobyte, so it "
                 "cannot arrive in a single read.\n";
  }
  const std::vector<Written> written = {
      {"Crash Sysop", "Ezy Sysop", "Interop one", "Hello from crashmail.\nSecond line.\n"},
      {"J\x94rg M\x81ller", "All",
       "Stra\xe1"
       "e und Pl\x84tze",
       "Gr\x81\xe1"
       "e aus K\x94ln.\n\nA paragraph after an empty line.\n"},
      {"Crash Sysop", "All", std::string(71, 'S'), long_body},
  };
  for (size_t i = 0; i < written.size(); ++i) {
    std::string text_file = "crash/text" + std::to_string(i) + ".txt";
    node.Write(text_file, written[i].body);
    ASSERT_EQ(0,
              RunQuiet({"crashwrite", "DIR", cm + "/write", "FROMNAME", written[i].from, "FROMADDR",
                        "2:280/5.0", "TONAME", written[i].to, "SUBJECT", written[i].subject, "AREA",
                        "INTEROP.TEST", "ORIGIN", "Crash node", "TEXT", node.Path(text_file)},
                       cm));
    // crashwrite takes the packet name and the MSGID serial from the clock:
    // two messages in one second would overwrite each other or be dupes.
    sleep(1);
  }
  ASSERT_EQ(0, RunQuiet({"crashmail", "SETTINGS", cm + "/crashmail.prefs", "TOSSDIR", cm + "/write",
                         "NOSECURITY"},
                        cm));

  std::vector<std::string> packets;
  for (const auto& e : fs::directory_iterator(cm + "/packets")) packets.push_back(e.path());
  ASSERT_EQ(1u, packets.size()) << "crashmail should export one packet for 2:280/5555";
  const std::string packet = ReadFile(packets[0]);
  const std::vector<PackedMessage> sent = ReadPacket(packet);
  ASSERT_EQ(written.size(), sent.size());
  EXPECT_EQ(5555, DecodeFixed16(&packet[2])) << "packet not addressed to our node";

  // Tossed from TEMP under crashmail's own lower-case name.
  node.Write("temp/" + fs::path(packets[0]).filename().string(), packet);
  node.WriteStandardConfig();
  node.Write("system/AREA.CFG", CrLf({"AREA INTEROP.TEST", "DESC Mail from crashmail", "BASE 1",
                                      "SEENBY", "UPLINK 2:280/5", "LOCALAKA 2:280/5555"}));
  RunResult run = node.Run({"TOSS"});
  ASSERT_EQ(0, run.status) << run.output;

  std::string area_dir = FindNoCase(node.Path("msgbase"), "AREA1");
  ASSERT_FALSE(area_dir.empty()) << run.output;
  std::vector<RawRead> stored = ReadRawBase({ReadFile(FindNoCase(area_dir, "MSGH001.BBS")),
                                             ReadFile(FindNoCase(area_dir, "MSGT001.BBS"))});
  ASSERT_EQ(sent.size(), stored.size()) << run.output;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_EQ(written[i].to, stored[i].to);
    EXPECT_EQ(written[i].from, stored[i].from);
    EXPECT_EQ(written[i].subject, stored[i].subject);
    EXPECT_EQ(DosDate(sent[i].date), stored[i].post_date);
    // The area keeps SEEN-BY lines, so the text is the packet's byte for
    // byte after its AREA line: body, MSGID, tear and origin, SEEN-BY, PATH.
    const std::string area_line = "AREA:INTEROP.TEST\r";
    ASSERT_EQ(area_line, sent[i].text.substr(0, area_line.size()));
    EXPECT_EQ(sent[i].text.substr(area_line.size()), stored[i].text);
    std::string body = written[i].body;
    for (char& c : body) c = c == '\n' ? '\r' : c;
    EXPECT_NE(std::string::npos, stored[i].text.find(body));
    EXPECT_EQ(0u, stored[i].text.find("\x01MSGID: 2:280/5"));
    EXPECT_NE(std::string::npos, stored[i].text.find("\r * Origin: Crash node (2:280/5"));
    EXPECT_NE(std::string::npos, stored[i].text.find("\rSEEN-BY: 280/5 5555\r"));
    EXPECT_NE(std::string::npos, stored[i].text.find("\r\x01PATH: 280/5\r"));
  }
  EXPECT_FALSE(node.Exists("temp/" + fs::path(packets[0]).filename().string()))
      << "a packet read to its end is deleted";
}

}  // namespace
}  // namespace quasp::test_support
