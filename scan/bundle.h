// Mail bundling: every outbound packet in the working directory packed by
// the sysop's archiver (the PACK setting, "%S" standing for the bundle) into
// an ARCmail bundle in OUTBOUND, each new bundle announced by a file-attach
// netmail file for the mailer; and empty bundles of other days removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/packet.h"
#include "platform/system.h"

namespace quasp::node {
class Node;
}

namespace quasp::scan {

// Eight upper-case hexadecimal digits: StringHash16 of the destination text
// (node, net, zone, point in decimal, run together), then of the origin text.
std::string BundleBaseName(const fido::PacketHeader& header);

// "SU", "MO" ... "SA" for weekday 0 (Sunday) to 6.
std::string DayCode(int weekday);

// The characters that end a bundle's name after its day code, in the order
// they are taken: the digits, then the letters once the mailer has emptied
// all ten.
inline constexpr std::string_view kBundleSequence = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The bundle a packet goes into today: the first of base + "." + day + 0..9,
// A..Z that is missing (a new bundle) or not empty (one to add to).
struct BundleChoice {
  bool found = false;  // false when all 36 names are empty files
  std::string name;    // bare file name
  bool is_new = false;
  uint64_t length = 0;  // its length before the archiver runs (0 when new)
};
BundleChoice ChooseBundle(const std::string& outbound, const std::string& base,
                          const std::string& day_code);

// The whole announcement file of a new bundle: the stored-message header
// ("ARCmail" to "Sysop", the bundle path as subject, `now` as its date, the
// packet's node and net numbers, private, file attached, kill/sent, local)
// and its INTL, FMPT, TOPT, FLAGS and TID lines, with no closing NUL.
std::string AnnouncementBytes(const fido::PacketHeader& packet, std::string_view bundle_path,
                              const platform::LocalTime& now);

// Deletes the empty files of OUTBOUND + "*." + day + "?" for every day but
// today (at most 500 a call).
void RemoveEmptyBundles(const std::string& outbound, const std::string& today);

// Packs every *.PKT of the working directory, oldest first, until none is
// left or the archiver fails. Runs at start-up and at the end of every scan.
void BundleOutbound(node::Node& node);

}  // namespace quasp::scan
