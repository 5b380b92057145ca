/*
 * Keeps two values for the whole run: the identifier serial and the left-for-sysop flag.
 */
#include "frame/program.h"

namespace quasp::frame {
namespace {

uint32_t message_id_serial = 0;
bool input_left_for_sysop = false;

}  // namespace

void SeedMessageIdSerial(uint32_t start) { message_id_serial = start; }
// Returns the value before the increment: seeded with 100, it gives 100, then 101.
uint32_t NextMessageIdSerial() { return message_id_serial++; }

void NoteInputLeftForSysop() { input_left_for_sysop = true; }
int CompletedRunStatus() { return input_left_for_sysop ? kExitLeftForSysop : kExitDone; }

}  // namespace quasp::frame
