// Nothing outside the node is read, written or deleted through a name found
// in TEMP or INBOUND: such names are never handed to the path resolver, which
// would take "\" as a separator and ".." as the directory above; the entry is
// renamed or removed by its bytes inside its own directory.
#include "toss/temp_names.h"

#include <vector>

#include "frame/console.h"
#include "frame/location_codes.h"
#include "frame/numbers.h"
#include "frame/text.h"
#include "node/node.h"
#include "platform/file_system.h"
#include "toss/toss_run.h"

namespace quasp::toss {

namespace {

using platform::RawEntry;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The name as the log may show it: control characters as "?".
std::string Shown(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  return shown;
}

bool EndsInPkt(std::string_view name) {
  return name.size() >= 4 && frame::UpperCase(name.substr(name.size() - 4)) == ".PKT";
}

// Renames the entry to the first free UNSAFEnn.BAD (nn from 01 to 99, then
// the next numbers in as many digits as they need).
std::string RenameAside(const std::string& dir, const std::string& raw_name) {
  for (int n = 1;; ++n) {
    const std::string candidate =
        "UNSAFE" + frame::TwoDigits(n) + (n >= 100 ? std::to_string(n / 100) : "") + ".BAD";
    if (!platform::PathExists(dir + candidate) &&
        platform::RenameRawEntry(dir, raw_name, candidate)) {
      return candidate;
    }
  }
}

// The entries of `dir` that `taken` selects: a symbolic link is removed, an
// unsafe name or an entry that is no regular file renamed aside. `where`
// names the directory in the log.
template <typename Taken>
void SecureEntries(node::Node& node, const std::string& dir, const std::string& where,
                   Taken taken) {
  for (const RawEntry& e : platform::ListRawEntries(dir)) {
    if (!taken(e.name)) continue;
    if (e.kind == RawEntry::Kind::kSymlink) {
      platform::RemoveRawEntry(dir, e.name);
      frame::LogAndShow("? Symbolic link " + Shown(e.name) + " in " + where + " removed.");
      node.NoteInputLeftForSysop();
      continue;
    }
    if (e.kind == RawEntry::Kind::kRegular && IsSafeTempName(e.name)) continue;
    const std::string why = e.kind == RawEntry::Kind::kRegular ? "Unsafe name " : "Not a file: ";
    const std::string bad = RenameAside(dir, e.name);
    frame::LogAndShow("? " + why + Shown(e.name) + " in " + where + ", renamed to " + bad);
    node.NoteInputLeftForSysop();
  }
}

}  // namespace

bool IsSafeTempName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c == '\\' || c == '/' || IsControl(c)) return false;
  }
  return true;
}

void SecureTempPackets(node::Node& node) {
  frame::StepScope step(5450);
  SecureEntries(node, node.settings.temp, "TEMP", EndsInPkt);
}

void SecureInboundNames(node::Node& node, bool packets) {
  frame::StepScope step(5451);
  // A name is taken by what the listing makes of it; the listing keeps the
  // whole name, so "x\y.PKT" or "a.MO0\..\b.MO0" is met here as it would be
  // taken there.
  SecureEntries(node, node.settings.inbound, "INBOUND", [packets](std::string_view name) {
    return IsBundleName(name) || (packets && EndsInPkt(name));
  });
}

}  // namespace quasp::toss
