// AREA.CFG (in SYSTEM) and its compiled copy AREA.QSP (in the working
// directory): 4 bytes of AREA.CFG's DOS date and time, then 182 bytes per area.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"

namespace quasp::config {

inline constexpr const char* kCompiledAreaFile = "AREA.QSP";

// Compiles AREA.CFG when its DOS date or time differs from the stamp in
// AREA.QSP (then rewrites the GoldED area file), loads AREA.QSP into Areas()
// (already sized by Allocate) and creates MSGEXPRT.BBS when missing. Ends the
// program (status 1) when AREA.QSP holds more areas than slots.
void LoadAreaTable();

// Reads AREA.CFG and writes AREA.QSP (under a temporary name, renamed into
// place). Returns the compiled areas at 1..n (index 0 unused). When they fit
// into the slots they are also left in Areas() with its count set to n; when
// they do not, the table is left alone and the next load ends the program.
std::vector<AreaRecord> CompileAreaTable();

// Parses the lines of an AREA.CFG into areas at 1..n, with the defaults of a
// new area taken from Cfg() (MSGSTOKEEP and TEAR).
std::vector<AreaRecord> ParseAreaLines(const std::vector<std::string>& lines);

// Creates `file` holding only the comment header of a new AREA.CFG.
void WriteAreaCfgHeader(const std::string& file);

}  // namespace quasp::config
