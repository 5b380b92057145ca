// Reading a configuration file typed by hand (QUASP.CFG, the GoldED
// configuration, AREA.CFG, the AREADESC file): lines of at most
// kMaxConfigLine bytes, and a file that is not text refused.
#pragma once

#include <string>

#include "platform/text_file.h"

namespace quasp::config {

// No setting, address or area line comes near this; the rest of a longer
// line is read past.
inline constexpr size_t kMaxConfigLine = 1024;

class ConfigFile {
 public:
  explicit ConfigFile(const std::string& dos_name);  // RuntimeError 53 when missing
  // False at the end of the file. A NUL byte (a binary file or a device such
  // as /dev/zero) is logged as "<name> is not a text file." and ends the
  // program with status 1.
  bool ReadLine(std::string* line);
  void Close() { reader_.Close(); }

 private:
  std::string name_;
  platform::TextReader reader_;
};

}  // namespace quasp::config
