// Reading a configuration file typed by hand (QUASP.CFG, the GoldED
// configuration, AREA.CFG, the AREADESC file): lines of at most
// kMaxConfigLine bytes, a file that is not text refused, and the one way the
// faults and warnings of such files are reported.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"
#include "platform/text_file.h"

namespace quasp::config {

// No setting, address or area line comes near this, a Linux path setting
// of the host's longest (4095 bytes) with its keyword included; the rest of a
// longer line is read past.
inline constexpr size_t kMaxConfigLine = 8192;

class ConfigFile {
 public:
  // RuntimeError 53 when missing, 75 when it is no regular file (a FIFO or a
  // device, which could keep the run waiting for ever).
  explicit ConfigFile(const std::string& dos_name);
  // False at the end of the file. A NUL byte (a binary file) is logged as
  // "<name> is not a text file." and ends the program with status 1. The
  // UTF-8 byte order mark that some editors put at the start of a file is
  // not part of the first line.
  bool ReadLine(std::string* line);
  void Close() { reader_.Close(); }

 private:
  std::string name_;
  platform::TextReader reader_;
  bool first_line_ = true;
};

// The address in an ADDRESS, AKA, UPLINK or LOCALAKA value: a ";" starts a
// comment, and the blanks and tabs before it go.
std::string AddressPart(std::string_view value);

// A fault that will end the run: on a line of its own in red, in the log and
// on standard error.
void ReportConfigError(std::string_view text);
// After the faults of a file: the summary, reported the same way; then the
// program ends with status 1.
[[noreturn]] void EndOnConfigErrors(std::string_view summary);
// The AREADESC file, checked at start-up rather than when the toss first
// creates an area. A missing one is a warning ("! Warning: AREADESC file
// NAME not found; new areas get the description "Area <tag>"") and the
// setting is dropped for the run, so a descriptions list being fetched
// anew stops no mail; returns the warnings (0 or 1). One that is there but
// no regular file (a FIFO, a device, a directory) is RuntimeError 75,
// refused without waiting, as every configuration file is.
int CheckAreaDescFile(Settings& cfg);

// A value the compile took in a mended form (cut to its field, lowered to
// its limit): "! Warning: " + text on the screen and in the log. The caller
// counts it for the closing "! N config warning(s)." line.
void ReportConfigWarning(std::string_view text);

}  // namespace quasp::config
