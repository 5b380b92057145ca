// QUASP.CFG and its compiled copy QUASP.QSP: the keyword lines, the 852-byte
// header with the personal and address records behind it, and the staleness
// test that decides when the compiled copy is rebuilt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace quasp::config {

inline constexpr size_t kConfigHeaderSize = 852;
// A PERSONAL record of QUASP.QSP: the name, then the area tag, blank-padded.
inline constexpr size_t kPersonalNameSize = 36;
inline constexpr size_t kPersonalTagSize = 40;
inline constexpr size_t kPersonalRecordSize = kPersonalNameSize + kPersonalTagSize;
inline constexpr const char* kConfigFile = "QUASP.CFG";
inline constexpr const char* kCompiledConfigFile = "QUASP.QSP";

struct ConfigLine {
  std::string keyword;  // upper case; may be empty
  std::string value;    // trimmed, case kept
};

// Trims blanks at both ends and splits at the first blank (a tab does not
// separate). Used for QUASP.CFG, the GoldED file and AREA.CFG.
ConfigLine SplitConfigLine(std::string_view line);

// What the header of QUASP.QSP says of the files it was compiled from.
struct CompiledStamps {
  uint16_t cfg_date = 0, cfg_time = 0;  // QUASP.CFG's DOS date and time
  std::string version;                  // of the program that compiled it
  uint16_t golded_date = 0, golded_time = 0;
};

// The header of QUASP.QSP is an encoding of the settings and the stamps (852
// bytes): each text blank-padded and cut to its field, SCREEN as 0 MONO,
// 1 BIOS, 2 DIRECT, yes/no as -1 or 0. The decoder gives the texts without
// their padding and any SCREEN but BIOS and DIRECT as MONO. Neither the
// PERSONAL names nor EXTERNALTIMEOUT are part of the header.
std::string EncodeConfigHeader(const Settings& settings, const CompiledStamps& stamps = {});
Settings DecodeConfigHeader(std::span<const char, kConfigHeaderSize> bytes,
                            CompiledStamps* stamps = nullptr);

// A path or file setting in Linux form (SYSTEM to AREADESC, RESCAN) may be longer
// than its 40-byte field, up to 4095 bytes. Its field in the header is blank
// then, and the record of long paths, the last of QUASP.QSP, holds it: the
// encoder gives "" when no setting is longer than its field, so a QUASP.QSP
// without long paths is as it always was. The size gives the record's bytes
// at the end of the whole file `file` (0 when it has none); the apply puts
// the long settings into `config`.
std::string EncodeLongPathRecord(const Settings& config);
size_t LongPathRecordSize(std::string_view file);
void ApplyLongPathRecord(std::string_view file, Settings& config);

// Applies one keyword line to `config`. Returns false for a keyword that is
// not accepted (nothing changed then). A value that its setting cannot hold
// (a number out of range or not a whole number, a path, file name or command
// longer than its field) changes nothing either and is described in
// `problem`. A text (ORIGIN, TEAR, PERSONAL) longer than its field is cut to
// it, and a MAXAREAS above 999 taken as 999; `warning` then says so ("cut to
// its 60 characters", "lowered from 2000 to 999"). Both are empty otherwise.
bool ApplyConfigKeyword(const ConfigLine& line, Settings& config, std::string* problem = nullptr,
                        std::string* warning = nullptr);

// A setting's number: an optional "-" and decimal digits only, from `low` to
// `high`. False (value unchanged) for anything else, however many digits.
bool ParseWholeNumber(std::string_view text, int32_t low, int32_t high, int32_t* value);
// "a whole number from <low> to <high>", for the reports.
std::string RangeText(int32_t low, int32_t high);

// Ends the run (status 1) with "QUASP.CFG not present in DIR" on the screen
// and standard error when the working directory holds no QUASP.CFG. Nothing
// is written to the directory then. A QUASP.CFG that is no regular file is
// refused when it is read (RuntimeError 75).
void RequireConfigFile();

// Makes sure QUASP.QSP is current (compiling it when QUASP.CFG or the GoldED
// file changed, or when it no longer has the checksum recorded when it was
// written: "! Warning: QUASP.QSP is damaged; ..."), loads it into `settings` and
// `addresses`, creates the configured directories, checks the AREADESC file
// (CheckAreaDescFile) and reports the warnings. Ends the program (status 1)
// when QUASP.CFG is missing or the compile fails.
void LoadConfiguration(Settings& settings, std::vector<fido::Address>& addresses);

// Compiles QUASP.CFG and the GoldED addresses into QUASP.QSP (written under a
// temporary name and renamed into place once complete; the old QUASP.QSP is
// gone before the sources are read, so a compile that fails leaves none).
// Ends the program on keyword or value errors, on a bad address or when the
// GoldED file holds no address; a missing GoldED file, or one that is no
// regular file, is a RuntimeError. Returns the number of warnings it logged
// (values cut or lowered).
int CompileConfiguration();

}  // namespace quasp::config
