// Text files of CR LF lines, read and written through BinaryFile so that the
// bytes stay CP437 and nothing is translated on the way.
#include "platform/text_file.h"

#include "platform/file_system.h"

namespace quasp::platform {

namespace {
constexpr int kEndOfFileMark = 0x1A;  // ^Z, as DOS editors end a text file
}  // namespace

TextReader::TextReader(const std::string& dos_name) : file_(dos_name, BinaryFile::Mode::kRead) {}

TextReader::TextReader(const std::string& dos_name, size_t max_line)
    : file_(dos_name, BinaryFile::Mode::kReadRegular), max_line_(max_line), stop_at_nul_(true) {}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  if (binary_) return false;
  int c = file_.ReadByte();
  if (c < 0) return false;
  while (c >= 0) {
    if (c == 0 && stop_at_nul_) {
      binary_ = true;
      return false;
    }
    if (c == '\n') return true;
    if (c == '\r') {
      uint64_t after = file_.Position();
      if (file_.ReadByte() != '\n') file_.Seek(after);
      return true;
    }
    if (c == kEndOfFileMark) {
      uint64_t after = file_.Position();
      if (file_.ReadByte() < 0) return !line->empty();
      file_.Seek(after);
    }
    if (line->size() < max_line_) line->push_back(static_cast<char>(c));
    c = file_.ReadByte();
  }
  return true;
}

TextWriter::TextWriter(const std::string& dos_name, Mode mode)
    : file_(dos_name,
            mode == Mode::kCreate ? BinaryFile::Mode::kCreate : BinaryFile::Mode::kReadWrite) {
  if (mode == Mode::kAppend) file_.Seek(file_.Length());
}

void TextWriter::WriteLine(std::string_view line) {
  file_.Write(line);
  file_.Write("\r\n", 2);
}

void TextWriter::Write(std::string_view bytes) { file_.Write(bytes); }

void AppendLine(const std::string& dos_name, std::string_view line) {
  // Whole or not at all: a line torn by a full disk would swallow the next.
  AppendWhole(dos_name, std::string(line) + "\r\n");
}

}  // namespace quasp::platform
