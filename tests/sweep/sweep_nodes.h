// The nodes the power-cut and BBS-append sweeps run on, built in code. They
// mirror the nodes of the kill sweeps (tests/crash_sweep_test.cc,
// tests/scan_crash_sweep_test.cc, tests/maint_crash_sweep_test.cc), with
// threads for LINK and last-read pointers to keep.
#pragma once

#include <string>

#include "fido/packet.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {

// What the swept tosses are made of: the uplink 2:280/5's packet header (to
// 2:280/5555), a packed netmail from it to node `dest_node` of net 280
// addressed to the sysop, and a stored netmail file for the sysop.
fido::PacketHeader From5();
fido::PackedMessage PackedNetmail(const std::string& subject, int16_t dest_node);
std::string NetmailFile();

// TOSS: two waiting packets in TEMP (the first crossing a checkpoint and
// bringing netmail for another node), a tar bundle in INBOUND (a new area, a
// duplicate, packed netmail that the second packet brings too), mail for the
// sysop (PERSONAL), a netmail file to import. ECHO.ONE (base 1) already holds
// two messages the BBS wrote, its last-read pointer on the second. Every
// fourth message of a packet belongs to one thread, for LINK.
void SetUpSweptToss(ScratchNode& node);
inline constexpr int kTossBase = 1;  // ECHO.ONE

// FIX and PACK: SWEEP.ECHO on base 3 (MSGSTOKEEP 250) of 300 messages (600
// under QUASP_SWEEP=full) in seven threads, with deleted ones, NULs within
// texts and a damaged text pointer; its last-read pointer on message 120.
void SetUpSweptBase(ScratchNode& node);
inline constexpr int kRewrittenBase = 3;

// SCAN: FIDO.TEST (more than one export batch) for uplink 2:280/5,
// OTHER.NET (two messages) for 2:281/1 and one netmail, zip packing. Message
// n's text holds ScanBody(n).
void SetUpSweptScan(ScratchNode& node);
int ScanMessages();
std::string ScanBody(int n);
// What a scan of that node must leave, however it was stopped and run
// again: no message lost, none sent twice (the netmail in flight included),
// two bundles, every packet read to its end, no torn netmail, each bundle
// announced once, every header marked as sent, nothing left in the working
// directory. "" when all holds, else why not.
std::string CheckSweptScan(const ScratchNode& node, const RunResult& run);

}  // namespace quasp::test_support
