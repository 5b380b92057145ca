// Outside programs the tests run (zip, unzip, arc, crashmail) and run-time
// errors the tests expect.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quasp::test_support {

// True when `tool` is found on PATH.
bool ToolAvailable(const std::string& tool);

// The reason a test cannot run without `tool`, or "" when the tool is there.
// With QUASP_REQUIRE_TOOLS=1 (as CI runs) a missing tool is a failure of the
// test instead of a skip.
std::string MissingToolReason(const std::string& tool);

// Skips the calling test, with the reason, when `tool` is missing; fails it
// instead under QUASP_REQUIRE_TOOLS=1.
#define QUASP_REQUIRE_TOOL(tool)                                                      \
  do {                                                                                \
    const std::string quasp_missing_ = ::quasp::test_support::MissingToolReason(tool); \
    if (!quasp_missing_.empty()) {                                                    \
      if (::quasp::test_support::ToolsRequired()) FAIL() << quasp_missing_;           \
      GTEST_SKIP() << quasp_missing_;                                                 \
    }                                                                                 \
  } while (0)

bool ToolsRequired();

// Runs `step` and checks that it ends in the run-time error `number` with
// location code `location` (0: any location).
void ExpectRuntimeError(int number, int location, const std::function<void()>& step);

}  // namespace quasp::test_support
