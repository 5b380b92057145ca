// Text files of CR LF lines (configuration files, AREA.CFG, the log, reports).
#pragma once

#include <cstdint>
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
  // For files typed by hand: only a regular file is opened (RuntimeError 75
  // for a FIFO or a device, which could keep the run waiting or feed it
  // without end), a line keeps at most `max_line` bytes (the rest of it is
  // read past), and a NUL byte, which no text file holds, ends the reading
  // with binary() set, so a binary file named by mistake cannot make a line
  // without end.
  TextReader(const std::string& dos_name, size_t max_line);
  // False at the end of the file.
  bool ReadLine(std::string* line);
  bool binary() const { return binary_; }
  void Close() { file_.Close(); }

 private:
  BinaryFile file_;
  size_t max_line_ = SIZE_MAX;
  bool stop_at_nul_ = false;
  bool binary_ = false;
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
