// Temporary main line while the modules start-up calls are being written;
// replaced by the real start-up as soon as they land.
#include "frame/startup.h"

#include <cstdio>

namespace quasp::frame {

uint32_t MessageIdSerial() { return 0; }

int RunProgram(int, char**) {
  std::fputs("quasp: start-up is not assembled in this build\n", stderr);
  return 1;
}

}  // namespace quasp::frame
