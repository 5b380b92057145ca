// Directory search and the file helpers: paths of directory settings, as
// shown, made, renamed and copied.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quasp::frame {

// Whether `name` is one file's bare name (no directory, no "." or "..", no
// control character): a note that names a file to delete must not be able
// to name another place.
bool IsBareFileName(const std::string& name);

// Directory search. Each search returns its whole list, taken when it is
// called, so a loop over one may delete, create or look up files freely.
// Names are upper case; mask 7 lists regular files, 16 also directories.
std::vector<platform::FoundFile> FindFiles(std::string_view pattern, int mask);
// The first entry `FindFiles` would list; nothing when there is none.
std::optional<platform::FoundFile> FindFile(std::string_view pattern, int mask);
bool FileExists(std::string_view pattern, int mask);

void DeleteIfExists(const std::string& name);
void MakeEmptyFile(const std::string& name);
// The path form of a directory setting: upper case and a trailing "\". A
// Linux path (beginning with "/") keeps the case it was typed in, so the
// directories it names are found and created as typed.
std::string DirPath(std::string_view path);
// A path as log lines and error reports show it: a Linux-form path as the
// host path (real case, "/" separators), which can be pasted into a shell;
// a DOS-form path as it is.
std::string ShownPath(std::string_view path);
std::string StripSlash(std::string_view path);
// Creates the last level of `path` unless an entry of that name exists (a
// file counts); logs "Creating " + path to the log only.
void EnsureDirectory(const std::string& path);
void RenameIn(const std::string& directory, const std::string& old_name,
              const std::string& new_name);
// Byte-for-byte copy in chunks of at most 8192 bytes; a missing source logs
// "Copy function: input file ... not found." and ends the program
// (ProgramEnd{1}). `on_chunk`, when given, hears the size of every chunk.
void CopyFile(const std::string& source, const std::string& destination,
              const std::function<void(size_t)>& on_chunk = {});

}  // namespace quasp::frame
