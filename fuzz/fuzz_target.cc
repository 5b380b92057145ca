// One fuzz target of fuzz/fuzz_layout.h, the one named by QUASP_FUZZ_TARGET
// when it is built (CMakeLists.txt builds each as <name>_fuzz).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_node.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quasp::fuzz::Prepare(QUASP_FUZZ_TARGET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quasp::fuzz::RunInput(data, size);
  return 0;
}
