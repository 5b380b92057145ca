// A fresh directory under $TMPDIR for unit tests that touch files, made the
// working directory while it lives so that relative DOS paths land in it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quasp::test_support {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quasp-XXXXXX";
    path_ = mkdtemp(templ.data()) ? templ : std::string();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes `bytes` to the host path `relative` below the directory.
  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(path_ + "/" + relative, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(path_ + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(path_ + "/" + relative);
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(path_ + "/" + relative);
  }

 private:
  std::string path_;
  std::filesystem::path old_cwd_;
};

}  // namespace quasp::test_support
