// The member names of an ARCmail bundle, read from the archive itself, so a
// packet is never added under a name its bundle already holds (the archiver
// would replace that member, and its mail would be lost). ZIP (its central
// directory) and ARC (its chain of member headers) are read; other formats
// are not known here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::scan {

// The names of the archive's members, as stored; nothing when the bytes are
// not a ZIP or ARC archive this reader can walk whole.
std::optional<std::vector<std::string>> ArchiveMemberNames(std::string_view archive);

// Whether `name` is a member of the bundle file `dos_name` (case ignored).
// False when the file is missing or of a format not known here.
bool BundleHoldsMember(const std::string& dos_name, std::string_view name);

}  // namespace quasp::scan
