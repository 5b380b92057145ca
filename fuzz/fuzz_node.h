// What the fuzz targets share: a scratch node directory made once per
// process, in which each input is written as one file and the real program
// (or one reader of it) runs over it in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quasp::fuzz {

// Creates the node below $TMPDIR once, changes into it, sends standard
// output to /dev/null and returns its path.
const std::string& FuzzNode();

// Writes `bytes` to `relative` below the node (directories made as needed).
void WriteFile(const std::string& relative, const std::string& bytes);
// Empties the node's work directories (TEMP, NETMAIL, MSGBASE, SYSTEM's
// dupe files, the log), so every input starts from the same node; AREA.CFG
// is put back as it was.
void ResetNode();

// Runs `quasp <command>` in-process in the node; returns its exit status.
int RunQuasp(const char* command);

}  // namespace quasp::fuzz
