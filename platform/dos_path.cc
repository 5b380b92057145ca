// Resolution of the program's DOS-form paths on the host file system. Names
// are matched case-insensitively so that files a DOS program created in upper
// case and files a Linux program created in lower case are both found.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"

namespace quasp::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name of the entry of `dir` that matches `name` without regard to case,
// or "" when there is none. The exact and the all-lower-case spellings are
// tried first, so the directory is only read for mixed-case names.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  if (Exists(Join(dir, name))) return name;
  std::string lower = Lower(name);
  if (lower != name && Exists(Join(dir, lower))) return lower;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The host directory a drive letter stands for.
std::string DriveRoot(char letter, std::string_view dos_path) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string variable = std::string("QUASP_DRIVE_") + upper;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') {
    Raise(kPathNotFound, std::string(dos_path),
          std::string("drive ") + upper + ": is not mapped; set " + variable +
              " to the directory it stands for");
  }
  return value;
}

}  // namespace

std::string HostPath(std::string_view dos_path) {
  if (dos_path.find('\0') != std::string_view::npos) {
    Raise(kBadFileName, std::string(dos_path));  // would cut the name short
  }
  std::string_view rest = dos_path;
  std::string result;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    result = DriveRoot(rest[0], dos_path);
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    result = "/";
  }
  bool trailing = !rest.empty() && IsSeparator(rest.back());
  // Once one component is missing, none below it can exist.
  bool resolving = true;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string component(rest.substr(start, end - start));
    start = end + 1;
    if (component.empty()) continue;
    if (component != "." && component != ".." && resolving) {
      std::string match = MatchEntry(result, component);
      if (match.empty()) {
        resolving = false;
      } else {
        component = match;
      }
    }
    result = Join(result, component);
  }
  if (result.empty()) return ".";
  if (trailing && result.back() != '/') result += '/';
  return result;
}

std::string HostDirectoryForOthers(std::string_view dos_dir) {
  std::string path = HostPath(dos_dir);
  if (path == ".") path.clear();
  if (path.empty() || path[0] != '/') {
    // Another program may run elsewhere, so it gets an absolute path.
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
      path = Join(cwd.data(), path);
    }
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsHostForm(std::string_view setting) { return !setting.empty() && setting[0] == '/'; }

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string HostParentDirectory(const std::string& host_path) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace quasp::platform
