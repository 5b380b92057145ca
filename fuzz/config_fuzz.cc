// A configuration file typed by anyone, compiled by a run of the real
// program (which compiles whatever changed before its commands). Built three
// times: QUASP_FUZZ_CONFIG 0 for QUASP.CFG, 1 for the GoldED configuration,
// 2 for AREA.CFG.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_node.h"

namespace {

const char kQuaspCfg[] = "QUASP.CFG.orig";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string& node = quasp::fuzz::FuzzNode();
  static const bool saved = [] {
    fs::copy_file("QUASP.CFG", kQuaspCfg, fs::copy_options::overwrite_existing);
    fs::copy_file("golded.cfg", "golded.cfg.orig", fs::copy_options::overwrite_existing);
    return true;
  }();
  (void)saved;
  quasp::fuzz::ResetNode();
  fs::copy_file(kQuaspCfg, "QUASP.CFG", fs::copy_options::overwrite_existing);
  fs::copy_file("golded.cfg.orig", "golded.cfg", fs::copy_options::overwrite_existing);
  std::error_code ec;
  fs::remove("QUASP.QSP", ec);
  fs::remove("AREA.QSP", ec);
  const std::string text(reinterpret_cast<const char*>(data), size);
  switch (QUASP_FUZZ_CONFIG) {
    case 0:
      // The fuzzed settings, then the directories the node needs, so that
      // a compile that accepts them goes on into a toss.
      quasp::fuzz::WriteFile("QUASP.CFG", text + "\r\nGOLDEDCONFIG " + node + "/golded.cfg\r\n");
      break;
    case 1:
      quasp::fuzz::WriteFile("golded.cfg", text);
      break;
    default:
      quasp::fuzz::WriteFile("system/AREA.CFG", text);
      break;
  }
  quasp::fuzz::RunQuasp("toss");
  return 0;
}
