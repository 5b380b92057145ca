/*
 * Counts calls in a function-local static and compares the count with a limit read once, on the
 * first call.
 */
#include "scan/kill_point.h"

#include <csignal>
#include <cstdlib>

namespace quasp::scan {

void KillPoint() {
  static const int at = [] {
    const char* v = std::getenv("QUASP_TEST_KILL_AT_SCAN_POINT");
    return v ? std::atoi(v) : 0;
  }();
  static int passed = 0;
  if (at > 0 && ++passed == at) std::raise(SIGKILL);
}

}  // namespace quasp::scan
