// The member names of an ARCmail bundle, read from the archive itself, so a
// packet is never added under a name its bundle already holds (the archiver
// would replace that member, and its mail would be lost). ZIP (its central
// directory) and ARC (its chain of member headers) are read; other formats
// are not known here.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::scan {

// The names of the archive's members, as stored; nothing when the bytes are
// not a ZIP or ARC archive this reader can walk whole.
std::optional<std::vector<std::string>> ArchiveMemberNames(std::string_view archive);

// The member names of the bundle file `dos_name`, upper-cased (names
// match without regard to case); empty when the file is missing or of a
// format not known here.
std::set<std::string> BundleMemberNames(const std::string& dos_name);

}  // namespace quasp::scan
