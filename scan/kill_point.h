// Test hook for the crash sweep of SCAN: QUASP_TEST_KILL_AT_SCAN_POINT=N
// kills the process with SIGKILL at the Nth kill point it passes, so a test
// can stop a scan at every step that leaves something on disk and check
// that the next run loses and tears nothing. Without the variable a kill
// point does nothing.
#pragma once

namespace quasp::scan {

void KillPoint();

}  // namespace quasp::scan
