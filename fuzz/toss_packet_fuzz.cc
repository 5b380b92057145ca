// One packet from a stranger, tossed into a scratch node by the real program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quasp::fuzz::ResetNode();
  quasp::fuzz::WriteFile("temp/0000AAAA.PKT", std::string(reinterpret_cast<const char*>(data), size));
  quasp::fuzz::RunQuasp("toss");
  return 0;
}
