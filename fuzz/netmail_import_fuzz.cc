// One stored netmail message (*.MSG) imported by the real program's toss.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quasp::fuzz::ResetNode();
  quasp::fuzz::WriteFile("netmail/2.MSG", std::string(reinterpret_cast<const char*>(data), size));
  quasp::fuzz::RunQuasp("toss");
  return 0;
}
