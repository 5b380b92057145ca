// MSGEXPRT.BBS, the BBS's export list: one byte per base, nonzero at offset
// n - 1 when base n holds mail to export. And the two index files packing
// invalidates.
#pragma once

#include <string>
#include <vector>

namespace quasp::ezycom {

// Rewrites MSGBASE + "MSGEXPRT.BBS" as (slots - 1) \ 4 + 1 groups of four
// zero bytes, but for the bases of `still_marked`, which keep a mark of 1
// (mail that could not go out is looked at again by the next scan).
void ClearExportList(const std::string& msgbase, int slots,
                     const std::vector<int>& still_marked = {});
// The export list's bytes; empty when the file is missing.
std::string ReadExportList(const std::string& msgbase);
// Empties MSGFAST.BBS (created when missing) and deletes MSGCOUNT.BBS.
void InvalidateIndexFiles(const std::string& msgbase);

}  // namespace quasp::ezycom
