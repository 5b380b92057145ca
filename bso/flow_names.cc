/*
 * Turns a node address into the absolute paths of its outbound files. The zone picks the
 * directory, net and node give a file name or, for a point, a subdirectory, and an extension is
 * added to the resulting stem. Apart from resolving the setting and creating directories it works
 * on text alone, so a path can be named before its directory exists.
 */
#include "bso/flow_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "frame/numbers.h"
#include "platform/dos_path.h"
#include "platform/error.h"

namespace quasp::bso {
namespace {

// Lower-case hexadecimal, as the mailer names its files.
std::string Hex(uint16_t value, int digits) {
  return frame::HexText(value, digits, frame::HexCase::kLower);
}

bool IsMainZone(const OutboundPaths& paths, const fido::Address& address) {
  return address.zone == 0 || address.zone == paths.main_zone;
}

std::string ZoneDirectory(const OutboundPaths& paths, const fido::Address& address) {
  if (IsMainZone(paths, address)) return paths.directory;
  // Three digits, four for a zone that needs them.
  const uint16_t zone = static_cast<uint16_t>(address.zone);
  // Zone 21 is 0x15 and gives ".015"; zone 4096 is 0x1000 and gives ".1000".
  return paths.directory + "." + Hex(zone, zone > 0xFFF ? 4 : 3);
}

std::string NodeName(const fido::Address& address) {
  // 280/5 is 0x118 and 0x5, so "01180005"; the fixed width keeps net and node from running into
  // each other.
  return Hex(static_cast<uint16_t>(address.net), 4) + Hex(static_cast<uint16_t>(address.node), 4);
}

void MakeDirectoryIfMissing(const std::string& host_path) {
  // Trying first and accepting EEXIST leaves no gap between a check and the call in which another
  // program could create the directory.
  if (::mkdir(host_path.c_str(), 0755) == 0 || errno == EEXIST) return;
  platform::RaiseFileErrno(errno, host_path, host_path);
}

}  // namespace

std::string AbsoluteHostPath(const std::string& dos_path) {
  std::string host = platform::HostPath(dos_path);
  if (!host.empty() && host[0] == '/') return host;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) platform::RaiseErrno(errno, ".");
  if (host == ".") return cwd;
  if (host.rfind("./", 0) == 0) host.erase(0, 2);
  return std::string(cwd) + "/" + host;
}

OutboundPaths PathsFor(const std::string& outbound_setting, int16_t main_zone) {
  // Trailing slashes have to go, since a zone directory is named by adding ".zzz" to this text; a
  // lone "/" is kept.
  std::string directory = AbsoluteHostPath(outbound_setting);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return {directory, main_zone};
}

std::string NodeDirectory(const OutboundPaths& paths, const fido::Address& address) {
  const std::string zone = ZoneDirectory(paths, address);
  if (address.point == 0) return zone;
  return zone + "/" + NodeName(address) + ".pnt";
}

std::string NodeStem(const OutboundPaths& paths, const fido::Address& address) {
  const std::string name = address.point == 0
                               ? NodeName(address)
                               : "0000" + Hex(static_cast<uint16_t>(address.point), 4);
  return NodeDirectory(paths, address) + "/" + name;
}

std::string FlowFileName(const std::string& stem) { return stem + ".flo"; }
std::string BusyFlagName(const std::string& stem) { return stem + ".bsy"; }

std::string PacketFileName(const std::string& stem, Flavour flavour) {
  switch (flavour) {
    case Flavour::kCrash:
      return stem + ".cut";
    case Flavour::kHold:
      return stem + ".hut";
    case Flavour::kNormal:
      break;
  }
  return stem + ".out";
}

// mkdir makes one level, so the zone directory comes first; the directory above OUTBOUND must
// exist already.
void EnsureNodeDirectory(const OutboundPaths& paths, const fido::Address& address) {
  MakeDirectoryIfMissing(ZoneDirectory(paths, address));
  if (address.point != 0) MakeDirectoryIfMissing(NodeDirectory(paths, address));
}

}  // namespace quasp::bso
