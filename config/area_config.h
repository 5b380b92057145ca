// AREA.CFG (in SYSTEM) and its compiled copy AREA.QSP (in the working
// directory): 4 bytes of AREA.CFG's DOS date and time, then 182 bytes per area.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"

namespace quasp::config {

inline constexpr const char* kCompiledAreaFile = "AREA.QSP";

// AREA.CFG in the SYSTEM directory.
inline std::string AreaCfgName(const Settings& cfg) { return cfg.system + "AREA.CFG"; }

// Compiles AREA.CFG into AREA.QSP when AREA.CFG's DOS date or time differs
// from the stamp in AREA.QSP (an AREA.CFG that is missing is created with its
// comment header first), and when AREA.QSP no longer has the checksum it was
// written with ("! Warning: AREA.QSP is damaged; ..."). An AREA.CFG that is
// missing while AREA.QSP holds areas ends the program (status 1) before
// anything is written. Returns the compiled areas at 1..n when it compiled,
// nothing when AREA.QSP was current.
std::optional<std::vector<AreaRecord>> CompileAreaTableIfStale(const Settings& settings,
                                                               AreaTable& table);

// Loads AREA.QSP into `table` (already sized by Allocate). Ends the program
// (status 1) when AREA.QSP holds more areas than slots, saying which limit
// it met: memory ("Can't allocate enough memory to read AREA.QSP! ..."),
// MAXAREAS or the table's 999.
void LoadAreaTable(const Settings& settings, AreaTable& table);

// Reads AREA.CFG and writes AREA.QSP (under a temporary name, renamed into
// place) and records its checksum. Ends the program (status 1) on the errors
// of CheckAreaLines, and when AREA.CFG holds no area while AREA.QSP holds
// some ("AREA.CFG is empty; the compiled list holds N areas ..."), with
// AREA.QSP left as it was (its stamp is not AREA.CFG's, so the next run
// checks again); logs the warnings with the closing count. Returns the
// compiled areas at 1..n (index 0 unused). When they fit
// into the slots they are also left in `table` with its count set to n; when
// they do not, the table is left alone and the next load ends the program.
std::vector<AreaRecord> CompileAreaTable(const Settings& settings, AreaTable& table);

// Parses the lines of an AREA.CFG into areas at 1..n, with the defaults of a
// new area taken from `settings` (MSGSTOKEEP and TEAR).
std::vector<AreaRecord> ParseAreaLines(const Settings& settings,
                                       const std::vector<std::string>& lines);

// The base numbers an area may have: the layout's ten base directories hold
// bases 1 to 1000 (base 1000 is AREA10's MSGH000.BBS).
inline constexpr int kHighestConfigBase = 1000;
// The most areas the area table holds, whatever memory and MAXAREAS allow.
inline constexpr int kMaxAreaCount = 999;

// What the lines of an AREA.CFG hold that no area record can. Errors, which
// end the run before the table is built: an AREA line without a tag or with
// one longer than 40 characters (cut, it would name another area), an area
// without a BASE line, a BASE that is not a whole number from 1 to 1000, a
// MSGSTOKEEP that is not one from 0 to 32767, an UPLINK or LOCALAKA that is
// neither empty nor a whole address (a ";" comment after it allowed), a tag
// that an earlier area has (compared trimmed and upper case, as the lookup
// compares), a second BASE line in one area, a base number that an earlier
// area has, and the 1000th area.
// Warnings, for values cut to their field as they are compiled: a DESC,
// ORIGIN or TEAR longer than 40, 60 or 20 characters. One text per fault,
// "AREA.CFG line N: what (area TAG)".
struct AreaLineReport {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};
AreaLineReport CheckAreaLines(const std::vector<std::string>& lines);

// The kinds of area a toss creates; they differ in the lines of their
// AREA.CFG entry.
enum class AreaKind {
  kSpecial,  // PERSONAL, DUPES: no Uplink, no LocalAKA line
  kEcho,     // an echo tag met in a packet: Uplink and LocalAKA
  kNetmail,  // NETMAIL_ + address: LocalAKA only
};

// Appends the entry of a new area to AREA.CFG: its Area line, a "Created at"
// comment with the time, Desc, Uplink and LocalAKA as the kind wants, Base and
// MsgsToKeep (the MSGSTOKEEP setting), then an empty line. An Uplink or
// LocalAKA that CheckAreaLines would refuse (zone 0, a negative number) is
// written as a comment saying why, so the area has none.
void AppendAreaEntry(const Settings& cfg, const AreaRecord& area, AreaKind kind);

// Creates `file` holding only the comment header of a new AREA.CFG.
void WriteAreaCfgHeader(const std::string& file);

}  // namespace quasp::config
