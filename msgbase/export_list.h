// MSGEXPRT.BBS, the BBS's export list: one byte per base, nonzero at offset
// n - 1 when base n holds mail to export. And the two index files packing
// invalidates.
#pragma once

#include <string>

namespace quasp::msgbase {

// Rewrites MSGBASE + "MSGEXPRT.BBS" as (slots - 1) \ 4 + 1 groups of four
// zero bytes.
void ClearExportList(int slots);
// The export list's bytes; empty when the file is missing.
std::string ReadExportList();
// Empties MSGFAST.BBS (created when missing) and deletes MSGCOUNT.BBS.
void InvalidateIndexFiles();

}  // namespace quasp::msgbase
