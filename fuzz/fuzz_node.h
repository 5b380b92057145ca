// What every fuzz target does with an input: lays out a fresh scratch node
// for it (fuzz/fuzz_layout.h) and runs the real program over it, each input
// in a process of its own.
//
// The program is made to run once per process: its tables, open bases, the
// group of packets being committed and the names it gave live for the whole
// process, and a run that ends through the error handler leaves them as
// they stood. Run in-process one after another, every input would start
// from what the one before left (a group still open whose set-aside packets
// are gone, bases still counted as written). So each input runs in a child
// forked from the fuzzer, whose coverage counters are copied back to it;
// the fuzzer itself never runs the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quasp::fuzz {

// Once, before the first input (LLVMFuzzerInitialize): makes the node
// directory, short enough for QUASP.CFG's 40-character paths, below
// $QUASP_FUZZ_DIR, else /dev/shm, else $TMPDIR or /tmp (kept at the end
// when QUASP_FUZZ_KEEP is set, for a look at the last input's run); ends the process
// with a message when the target is unknown or the directory too long.
void Prepare(const char* target);

// Runs one input through the target. A run that ends other than with one
// of the program's exit statuses (0, 1, 2) aborts the fuzzer, which keeps
// the input as a finding.
void RunInput(const uint8_t* data, size_t size);

}  // namespace quasp::fuzz
