// The fuzz targets: for each, the node its input is run in (the standard
// node below, plus the files the input becomes), the commands run over it,
// and the log lines that show how far the input got. The fuzz targets and
// the test that replays their corpora both lay their nodes out from here, so
// a replay runs an input exactly as the fuzzer ran it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ezycom/message_base.h"
#include "fido/packet.h"
#include "frame/fixed_fields.h"
#include "platform/coding.h"

namespace quasp::fuzz {

struct NodeFile {
  std::string path;  // relative to the node, "/" separated
  std::string bytes;
};

struct Target {
  const char* name;
  std::vector<std::string> commands;
  // Texts of log lines, in the order a run gets to them; the first shows
  // that the input reached the code the target is for.
  std::vector<std::string> markers;
  std::vector<NodeFile> (*files)(std::string_view input, const std::string& node);
};

inline constexpr const char* kNodeDirectories[] = {"system",   "temp",    "inbound",
                                                   "outbound", "netmail", "msgbase"};

// Path settings of QUASP.CFG hold 40 characters with their trailing "\";
// the longest the node names is its directory + "/golded.cfg".
inline bool NodeDirectoryFits(const std::string& node) { return node.size() + 11 <= 40; }

inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string QuaspCfg(const std::string& node, const std::string& extra = "") {
  return CrLfLines({"SYSTEM " + node + "/system", "TEMP " + node + "/temp",
                    "INBOUND " + node + "/inbound", "OUTBOUND " + node + "/outbound",
                    "NETMAIL " + node + "/netmail", "MSGBASE " + node + "/msgbase",
                    "GOLDEDCONFIG " + node + "/golded.cfg", "AREAFILE goldarea.cfg", "SCREEN MONO",
                    "PERSONAL Test Sysop", "MAXMSGSIZE 4096"}) +
         extra;
}

inline const std::string kGoldedCfg =
    CrLfLines({"ADDRESS 2:280/5555@fidonet", "AKA 2:280/5555.1@fidonet"});
// ECHO.ONE has an uplink, so that what the BBS writes in it is exported.
inline const std::string kAreaCfg =
    CrLfLines({"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555", "AREA ECHO.TWO",
               "BASE 2", "SEENBY"});

// The node every target starts from.
inline std::vector<NodeFile> StandardFiles(const std::string& node,
                                           const std::string& extra_settings = "") {
  return {{"QUASP.CFG", QuaspCfg(node, extra_settings)},
          {"golded.cfg", kGoldedCfg},
          {"system/AREA.CFG", kAreaCfg}};
}

// The file at `path` replaced by `bytes`, or added.
inline void Put(std::vector<NodeFile>& files, const std::string& path, std::string bytes) {
  for (NodeFile& f : files) {
    if (f.path == path) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  files.push_back({path, std::move(bytes)});
}

inline std::string Bytes(std::string_view input) { return std::string(input); }

// The BBS's export list with base 1 marked.
inline std::string ExportListOfBaseOne() {
  std::string list(1000, '\0');
  list[0] = 1;
  return list;
}

// A base input: the header file's length (16-bit), the header file, then
// the text file (both cut to what the input holds).
inline std::vector<NodeFile> BaseFiles(std::string_view input, const std::string& node) {
  std::vector<NodeFile> files = StandardFiles(node);
  size_t header_length = 0;
  if (input.size() >= 2) {
    header_length = platform::DecodeFixed16(input.data());
    input.remove_prefix(2);
  } else {
    input = {};
  }
  header_length = std::min(header_length, input.size());
  Put(files, "msgbase/AREA1/MSGH001.BBS", Bytes(input.substr(0, header_length)));
  Put(files, "msgbase/AREA1/MSGT001.BBS", Bytes(input.substr(header_length)));
  Put(files, "msgbase/MSGEXPRT.BBS", ExportListOfBaseOne());
  return files;
}

// The files a run leaves for the next one, in the working directory, and
// two an interrupted run leaves: an outbound packet its scan was writing
// (named as SCANNING.QSP and PACKING.QSP name it in the seeds) and a packet
// its toss set aside in TEMP.
inline constexpr const char* kRunStateFiles[] = {
    "HIGHWATR.QSP", "AREASTAT.QSP", "LINK.LOG",         "RESUME.QSP", "COMMIT.QSP",
    "SCANNING.QSP", "SERIAL.QSP",   "UNPACK.QSP",       "BUNDLE.QSP", "IMPORT.QSP",
    "PACKING.QSP",  "311652A0.PKT", "temp/0000BBBB.TSD"};
inline constexpr size_t kRunStateFileCount = std::size(kRunStateFiles);

// Two echomail messages from the uplink, one of them to the sysop.
inline std::string RunStatePacket() {
  fido::PacketHeader header;
  header.orig_node = 5;
  header.dest_node = 5555;
  header.orig_net = header.dest_net = 280;
  header.orig_zone = header.dest_zone = 2;
  fido::PacketWriter packet(header);
  packet.AddEcho("ECHO.ONE", "All", "Uplink Sysop", "From the uplink", "First line\rSecond\r");
  packet.AddEcho("ECHO.TWO", "Test Sysop", "Uplink Sysop", "To you", "Personal\r");
  return packet.Bytes();
}

// Two messages the BBS wrote in base 1, waiting for export.
inline std::vector<NodeFile> RunStateBase() {
  std::string headers, texts;
  for (const char* text : {"Written on the BBS\r", "Another one\rwith two lines\r"}) {
    ezycom::MessageHeader h;
    h.TextStart = static_cast<int32_t>(texts.size());
    h.TextLength = static_cast<int32_t>(std::string_view(text).size() + 1);
    h.MsgAttr = ezycom::kEchoPendingExport | ezycom::kLocal;
    h.PostDate = h.RecvDate = 0x5A8B7000;
    h.WhoTo = frame::ToLengthField("All", 36);
    h.WhoFrom = frame::ToLengthField("Test Sysop", 36);
    h.Subject = frame::ToLengthField("Hello", 73);
    char bytes[ezycom::kHeaderSize];
    ezycom::EncodeHeader(h, bytes);
    headers.append(bytes, sizeof bytes);
    texts += text;
    texts += '\0';
  }
  return {{"msgbase/AREA1/MSGH001.BBS", headers},
          {"msgbase/AREA1/MSGT001.BBS", texts},
          {"msgbase/MSGEXPRT.BBS", ExportListOfBaseOne()}};
}

// A run-state input: records of a file number (one byte, taken modulo the
// number of files), a length (16-bit) and that many bytes of the file (cut
// to what the input holds); a later record of the same file replaces it.
// The node holds a packet to toss, a bundle no unpacker opens and two
// messages to export besides, so that TOSS and SCAN have work to do.
inline std::vector<NodeFile> RunStateFiles(std::string_view input, const std::string& node) {
  std::vector<NodeFile> files = StandardFiles(node, CrLfLines({"UNPACK true"}));
  Put(files, "temp/0000AAAA.PKT", RunStatePacket());
  Put(files, "inbound/0000FFFF.MO0", "PK not a bundle");
  for (NodeFile& f : RunStateBase()) Put(files, f.path, f.bytes);
  while (input.size() >= 3) {
    const size_t file = static_cast<uint8_t>(input[0]) % kRunStateFileCount;
    const size_t length =
        std::min<size_t>(platform::DecodeFixed16(input.data() + 1), input.size() - 3);
    Put(files, kRunStateFiles[file], Bytes(input.substr(3, length)));
    input.remove_prefix(3 + length);
  }
  return files;
}

inline const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      // A packet from a stranger in TEMP.
      {"toss_packet",
       {"toss"},
       {"Processing 0000AAAA.PKT", "Toss complete."},
       [](std::string_view input, const std::string& node) {
         std::vector<NodeFile> files = StandardFiles(node);
         Put(files, "temp/0000AAAA.PKT", Bytes(input));
         return files;
       }},
      // A stored netmail message (*.MSG) in NETMAIL.
      {"netmail_import",
       {"toss"},
       {"netmail msg(s) total tossed.", "Importing netmail"},
       [](std::string_view input, const std::string& node) {
         std::vector<NodeFile> files = StandardFiles(node);
         Put(files, "netmail/2.MSG", Bytes(input));
         return files;
       }},
      // QUASP.CFG typed by anyone, then the node's GoldED configuration.
      {"quasp_cfg",
       {"toss"},
       {"----------", "Toss function."},
       [](std::string_view input, const std::string& node) {
         std::vector<NodeFile> files = StandardFiles(node);
         Put(files, "QUASP.CFG", Bytes(input) + "\r\nGOLDEDCONFIG " + node + "/golded.cfg\r\n");
         return files;
       }},
      // The GoldED configuration's ADDRESS and AKA lines.
      {"golded_cfg",
       {"toss"},
       {"----------", "Toss function."},
       [](std::string_view input, const std::string& node) {
         std::vector<NodeFile> files = StandardFiles(node);
         Put(files, "golded.cfg", Bytes(input));
         return files;
       }},
      // AREA.CFG.
      {"area_cfg",
       {"toss"},
       {"----------", "Toss function."},
       [](std::string_view input, const std::string& node) {
         std::vector<NodeFile> files = StandardFiles(node);
         Put(files, "system/AREA.CFG", Bytes(input));
         return files;
       }},
      // A damaged base marked for export, scanned.
      {"scan_base", {"scan"}, {"msg(s) total scanned.", "Scan complete."}, BaseFiles},
      // The same, checked and rebuilt by FIX.
      {"fix_base", {"fix"}, {"Fix function.", "Fix complete"}, BaseFiles},
      // The state files an earlier run left, under a toss and a scan.
      {"run_state", {"toss", "scan"}, {"Toss function.", "Scan complete."}, RunStateFiles},
  };
  return targets;
}

// The target named `name`; nullptr when there is none.
inline const Target* FindTarget(std::string_view name) {
  for (const Target& t : Targets()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

}  // namespace quasp::fuzz
