// For end-to-end toss tests: a node with two configured areas, packets from
// its uplink and the stored texts of its bases.
#pragma once

#include <string>
#include <vector>

#include "fido/packet.h"
#include "platform/coding.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {

// The standard node with its directories made in lower case and an AREA.CFG
// of ECHO.ONE (base 1) and ECHO.TWO (base 2) unless `area_cfg` is given.
inline void MakeTossNode(ScratchNode& node, const std::string& extra_lines = "",
                         const std::string& area_cfg = "") {
  node.WriteStandardConfig(extra_lines);
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", area_cfg.empty()
                                    ? CrLf({"AREA ECHO.ONE", "BASE 1", "AREA ECHO.TWO", "BASE 2"})
                                    : area_cfg);
}

// The texts of base n (1 to 100), in base order.
inline std::vector<std::string> BaseTexts(const ScratchNode& node, int n) {
  std::string digits = "00" + std::to_string(n);
  digits = digits.substr(digits.size() - 3);
  const std::string headers = node.Read("msgbase/AREA1/MSGH" + digits + ".BBS");
  const std::string texts = node.Read("msgbase/AREA1/MSGT" + digits + ".BBS");
  std::vector<std::string> out;
  for (size_t off = 0; off + 186 <= headers.size(); off += 186) {
    out.push_back(texts.substr(platform::DecodeFixed32(&headers[off + 4]),
                               platform::DecodeFixed32(&headers[off + 8])));
  }
  return out;
}

// A packet writer for mail from 2:280/5 to 2:280/5555.
inline fido::PacketWriter UplinkPacket() {
  fido::PacketHeader header;
  header.orig_node = 5;
  header.dest_node = 5555;
  header.orig_net = header.dest_net = 280;
  header.orig_zone = header.dest_zone = 2;
  return fido::PacketWriter(header);
}

}  // namespace quasp::test_support
