// Text files of CR LF lines (configuration files, AREA.CFG, the log, reports).
#pragma once

#include <string>
#include <string_view>

#include "platform/binary_file.h"

namespace quasp::platform {

// Reads lines one at a time. A line ends at CR LF, CR or LF; the ending is not
// part of the line. A final line without an ending is still returned. A ^Z
// (0x1A) at the end of the file is not part of any line.
class TextReader {
 public:
  explicit TextReader(const std::string& dos_name);  // RuntimeError 53 when missing
  // False at the end of the file.
  bool ReadLine(std::string* line);
  void Close() { file_.Close(); }

 private:
  BinaryFile file_;
};

// Writes lines ending in CR LF.
class TextWriter {
 public:
  enum class Mode { kCreate, kAppend };
  TextWriter(const std::string& dos_name, Mode mode);
  void WriteLine(std::string_view line);  // line + CR LF
  void Write(std::string_view bytes);     // as given
  void Close() { file_.Close(); }

 private:
  BinaryFile file_;
};

// Appends one line + CR LF to the file (created when missing); the file is
// opened and closed again around the write.
void AppendLine(const std::string& dos_name, std::string_view line);

}  // namespace quasp::platform
