// Tossing one type-2 packet from TEMP: echomail into its area (duplicates,
// and echomail tagged for one of the system's own areas, to DUPES; mail to a
// PERSONAL name copied to PERSONAL), packed netmail out as *.MSG files (each
// once: a netmail seen before goes to DUPES too; never asking the mailer to
// send or fetch a file), with a checkpoint in RESUME.QSP so an interrupted
// toss resumes. A packet is deleted only when it was read to its
// end-of-packet marker with nothing but padding after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quasp::toss {

// Run totals of one toss run; TossPacket adds to them.
// 32-bit, so a large run cannot wrap its counts.
struct TossTotals {
  int32_t tossed = 0;        // new echomail messages stored
  int32_t dupes = 0;         // duplicates, echomail and netmail, sent to DUPES
  int32_t toss_seconds = 0;  // whole seconds spent in TossPacket, per packet
  int64_t bytes_begun = 0;   // sizes of the packets begun in this pass
  int64_t total_bytes = 0;   // sizes of all packets of this pass
};

struct Tossing;

// Tosses TEMP + `name` (a name without directory) and then deletes it, or
// keeps it as name.BAD when it is damaged, cut short or has data after its
// end-of-packet marker. RESUME.QSP is gone afterwards.
void TossPacket(Tossing& t, const std::string& name);

// What is wrong with the AREA line at the start of a 200-byte text sample:
// empty when the tag can be taken (it is then stored in `tag`), else the
// reason that makes the packet damaged.
std::string CheckAreaLine(std::string_view sample, std::string* tag);

// The dupe key's text sample hash: StringHash16 of the sample with its first
// 0x01 "MSGID: " line cut out (when that line's CR lies within the sample),
// taken without building the cut sample.
uint16_t MsgidCutHash(std::string_view sample);

}  // namespace quasp::toss
