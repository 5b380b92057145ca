/*
 * Checks the outbound settings at three stages: one config line turned into settings, the record
 * inside the compiled QUASP.QSP, and the abort of start-up on a wrong value. The last two run in a
 * scratch node: a QUASP.CFG is written, LoadConfiguration works from it, and the test looks at the
 * file's bytes, `cfg_` or the log.
 */
#include "config/outbound_style.h"

#include <cstdio>
#include <string>

#include "config/main_config.h"
#include "config/settings.h"
#include "tests/support/config_test_support.h"

namespace quasp::config {
namespace {

using quasp::test_support::CrLf;

TEST(OutboundKeywords, ValuesAndProblems) {
  struct Case {
    std::string line;
    std::string problem;  // "" when taken
  } cases[] = {
      {"OUTBOUNDSTYLE bso", ""},
      {"OUTBOUNDSTYLE Attach", ""},
      {"OUTBOUNDSTYLE binkley", "not ATTACH or BSO"},
      {"ROUTE 2:280/5", ""},
      {"ROUTE 2:280/5@fidonet", ""},
      {"ROUTE 2:280", "!"},
      {"BUSYAGE 1", ""},
      {"BUSYAGE 0", "not a whole number from 1 to 10080"},
      {"BUSYAGE 2h", "not a whole number from 1 to 10080"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so IsDefault below judges this line alone.
    OutboundSettings settings;
    std::string problem;
    // True means only that the keyword was recognised: BUSYAGE 0 returns true as well, and its
    // refusal shows in `problem`.
    EXPECT_TRUE(ApplyOutboundKeyword(SplitConfigLine(c.line), &settings, &problem)) << c.line;
    if (c.problem == "!") {
      EXPECT_FALSE(problem.empty()) << c.line;
    } else {
      EXPECT_EQ(problem, c.problem) << c.line;
    }
    if (!problem.empty()) {
      EXPECT_TRUE(settings.IsDefault()) << c.line << ": nothing changed";
    }
  }
  OutboundSettings settings;
  std::string problem;
  // A mere prefix of OUTBOUNDSTYLE must not be claimed.
  EXPECT_FALSE(ApplyOutboundKeyword(SplitConfigLine("OUTBOUND /x"), &settings, &problem));
  ASSERT_TRUE(
      ApplyOutboundKeyword(SplitConfigLine("ROUTE 2:280/5.1@fidonet"), &settings, &problem));
  EXPECT_EQ(fido::AddressText(*settings.route), "2:280/5.1") << "the domain is not kept";
}

class OutboundRecordTest : public InScratchNode {
 protected:
  void Load(const std::string& lines) {
    node_.WriteStandardConfig(lines);
    std::remove("QUASP.QSP");  // compiled afresh, whatever the clock's grain
    LoadConfiguration();
  }
};

TEST_F(OutboundRecordTest, KeptBeforeTheTimeoutRecordAndOnlyWhenSet) {
  const size_t plain = 852 + 76 + 2 * 48;  // no personal name, one address
  Load("");
  EXPECT_EQ(node_.Read("QUASP.QSP").size(), plain) << "the file of a node that sets none";
  EXPECT_TRUE(cfg_.outbound_style.IsDefault());
  Load(CrLf({"OUTBOUNDSTYLE ATTACH", "BUSYAGE 120"}));
  EXPECT_EQ(node_.Read("QUASP.QSP").size(), plain) << "defaults spelt out";

  for (const std::string timeout : {"", "EXTERNALTIMEOUT 30"}) {
    Load(CrLf({"OUTBOUNDSTYLE BSO", "ROUTE 2:280/7.2", "BUSYAGE 15", timeout}));
    const std::string qsp = node_.Read("QUASP.QSP");
    const size_t trailing = timeout.empty() ? 0 : 8;
    // ASSERT, because substr below throws when `plain` is past the end. The sizes are 1024 + 20 =
    // 1044, or 1052 with the timeout record.
    ASSERT_EQ(qsp.size(), plain + kOutboundRecordSize + trailing) << timeout;
    // Numbers are stored low byte first: net 280 is 0x0118, hence 18 01. The length 20 is passed
    // because the literal holds NULs, where a plain C string would end.
    EXPECT_EQ(
        qsp.substr(plain, kOutboundRecordSize),
        std::string("OBS\0\x02\x00\x18\x01\x07\x00\x02\x00\xff\x01\x01\x0f\x00\x00\x00\x00", 20))
        << timeout;
    // Read back from the compiled file alone, after a fresh start.
    cfg_ = Settings{};
    // Not through Load, which would delete the compiled file being read back.
    LoadConfiguration();
    const OutboundSettings& got = cfg_.outbound_style;
    EXPECT_EQ(got.style, OutboundStyle::kBso) << timeout;
    ASSERT_TRUE(got.route.has_value()) << timeout;
    EXPECT_EQ(fido::AddressText(*got.route), "2:280/7.2") << timeout;
    EXPECT_EQ(got.busy_age_minutes, 15) << timeout;
    EXPECT_EQ(cfg_.external_timeout, timeout.empty() ? 600 : 30) << timeout;
  }
}

TEST_F(OutboundRecordTest, AWrongValueAbortsNamingIt) {
  node_.WriteStandardConfig("OUTBOUNDSTYLE FRONTDOOR\r\n");
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  EndCapture();
  // The line number depends on where WriteStandardConfig puts the given text.
  EXPECT_TRUE(
      LogHas("Invalid value: OUTBOUNDSTYLE FRONTDOOR in line 10 of QUASP.CFG (not ATTACH or BSO)"));
}

}  // namespace
}  // namespace quasp::config
