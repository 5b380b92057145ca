// Test fixture for the configuration tests: a scratch node directory that is
// the working directory while the test runs, and a captured standard output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/main_config.h"
#include "config/settings.h"
#include "frame/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "tests/support/scratch_node.h"

namespace quasp::config {

class InScratchNode : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_dir_ = buf;
    ASSERT_EQ(chdir(node_.dir().c_str()), 0);
    frame::SetCompileMarker(true);  // keep " ... " out of captured output
  }
  void TearDown() override {
    if (capturing_) EndCapture();
    ASSERT_EQ(chdir(old_dir_.c_str()), 0);
  }

  void BeginCapture() {
    platform::FlushOutput();
    ::testing::internal::CaptureStdout();
    capturing_ = true;
  }
  std::string EndCapture() {
    platform::FlushOutput();
    capturing_ = false;
    return ::testing::internal::GetCapturedStdout();
  }

  // The DOS date and time a file would show with the given mtime.
  static std::pair<uint16_t, uint16_t> DosStamp(long unix_time) {
    return {platform::DosDate(unix_time), platform::DosTime(unix_time)};
  }

  bool LogHas(const std::string& text) const {
    for (const std::string& t : node_.LogTexts()) {
      if (t == text) return true;
    }
    return false;
  }

  // QUASP.QSP loaded into cfg_ and addresses_.
  void LoadConfiguration() { config::LoadConfiguration(cfg_, addresses_); }

  test_support::ScratchNode node_;
  Settings cfg_;
  std::vector<fido::Address> addresses_;
  AreaTable table_;

 private:
  std::string old_dir_;
  bool capturing_ = false;
};

}  // namespace quasp::config

namespace quasp::config {

// The status of the ProgramEnd that `run` throws; -1 when it returns.
template <typename F>
int EndStatus(F run) {
  try {
    run();
  } catch (const platform::ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

}  // namespace quasp::config
