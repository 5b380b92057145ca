/*
 * Holds a flag, never cleared, that turns a completed run's status from 0 to 2.
 */
#include "frame/program.h"

namespace quasp::frame {
namespace {

bool input_left_for_sysop = false;

}  // namespace

void NoteInputLeftForSysop() { input_left_for_sysop = true; }
int CompletedRunStatus() { return input_left_for_sysop ? kExitLeftForSysop : kExitDone; }

}  // namespace quasp::frame
