/*
 * Hands on lines from the text reader and, once it stops, tells a plain end of file from binary
 * content, which ends the program.
 */
#include "config/config_file.h"

#include "frame/console.h"
#include "platform/error.h"

namespace quasp::config {

ConfigFile::ConfigFile(const std::string& dos_name)
    : name_(dos_name), reader_(dos_name, kMaxConfigLine) {}

bool ConfigFile::ReadLine(std::string* line) {
  if (reader_.ReadLine(line)) return true;
  if (!reader_.binary()) return false;
  reader_.Close();
  frame::ShowLine("", 12);
  frame::LogAbortLine(name_ + " is not a text file.");
  throw platform::ProgramEnd{1};
}

}  // namespace quasp::config
