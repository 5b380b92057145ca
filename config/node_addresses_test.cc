#include "config/node_addresses.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/main_config.h"
#include "frame/fixed_fields.h"
#include "platform/coding.h"
#include "tests/support/config_test_support.h"

namespace quasp::config {
namespace {

using quasp::test_support::CrLf;

TEST(AddressRecord, GoldenBytes) {
  fido::Address address{9, 999, 99, 1, "OtherNet"};
  const std::string bytes = EncodeAddressRecord(address);
  EXPECT_EQ(bytes,
            std::string("\x09\x00\xe7\x03\x63\x00\x01\x00", 8) + frame::PadBlanks("OtherNet", 40));
  fido::Address back = DecodeAddressRecord(platform::FixedSpan<kAddressRecordSize>(bytes));
  EXPECT_EQ(fido::AddressText(back), "9:999/99.1@OtherNet");
}

class GoldedAddressTest : public InScratchNode {
 protected:
  // Loads the configuration with `golded` as the GoldED file; returns the
  // address texts and leaves the screen output in `output_`.
  std::vector<std::string> Load(const std::vector<std::string>& golded) {
    node_.WriteStandardConfig();
    node_.Write("golded.cfg", CrLf(golded));
    BeginCapture();
    LoadConfiguration();
    output_ = EndCapture();
    std::vector<std::string> texts;
    for (const fido::Address& a : addresses_) texts.push_back(fido::AddressText(a));
    return texts;
  }
  int Occurrences(const std::string& text) const {
    int n = 0;
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
      ++n;
    return n;
  }
  std::string output_;
};

TEST_F(GoldedAddressTest, FileOrderCommentsAndCase) {
  EXPECT_EQ(
      Load({"USERNAME Test Sysop", "; ADDRESS 1:1/1@x", "aka 2:280/5555.1@fidonet",
            "Address 9:999/99@othernet", "ADDRESSBOOK 3:3/3", "AKA 1:2/3.4@net ; second"}),
      (std::vector<std::string>{"2:280/5555.1@fidonet", "9:999/99.0@othernet", "1:2/3.4@net"}));
  EXPECT_EQ(Occurrences("! Warning"), 0);
}

TEST_F(GoldedAddressTest, AddressesWithoutDomainAreWarnedAbout) {
  // The text from the semicolon on is cut before parsing, so 9:999/99.1 is left without a domain
  // and gives the first of the two warnings.
  EXPECT_EQ(Load({"ADDRESS 9:999/99@othernet", "AKA 9:999/99.1 ; my point", "AKA 9:999/99.2"}),
            (std::vector<std::string>{"9:999/99.0@othernet", "9:999/99.1", "9:999/99.2"}));
  // Each trio of warning lines is preceded by an empty screen line.
  EXPECT_EQ(Occurrences("\n\xe2\x96\xa0 ! Warning: Domain (@name) not defined for address "), 2)
      << output_;
  const std::vector<std::string> log = node_.LogTexts();
  const std::vector<std::string> trio = {
      "! Warning: Domain (@name) not defined for address 9:999/99.1",
      "! Solution: Please edit GOLDED.CFG",
  };
  auto first = std::search(log.begin(), log.end(), trio.begin(), trio.end());
  ASSERT_NE(first, log.end());
  EXPECT_EQ(first[2].rfind("! Example of an address with domain: ", 0), 0u);
  // The count line comes once the directories have been made.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "! 2 config warning(s).");
  EXPECT_EQ(log[log.size() - 2].rfind("Creating ", 0), 0u);
}

TEST_F(GoldedAddressTest, KeepsTheFirst51Addresses) {
  std::vector<std::string> golded;
  // Two lines more than the table holds: nodes 52 and 53 are dropped and node 51 stays as the last
  // entry.
  for (int i = 1; i <= 53; ++i) golded.push_back("AKA 2:280/" + std::to_string(i) + "@fidonet");
  std::vector<std::string> texts = Load(golded);
  ASSERT_EQ(texts.size(), 51u);
  EXPECT_EQ(texts.back(), "2:280/51.0@fidonet");
}

TEST_F(GoldedAddressTest, NoAddressEndsTheProgramAndLeavesNoCompiledFile) {
  node_.WriteStandardConfig();
  node_.Write("golded.cfg", CrLf({"USERNAME Test Sysop", "; ADDRESS 2:280/5555"}));
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  EXPECT_NE(EndCapture().find("No addresses found in GOLDED.CFG"), std::string::npos);
  EXPECT_TRUE(LogHas("No addresses found in GOLDED.CFG"));
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  EXPECT_FALSE(node_.Exists("QUASP.$$$"));

  // Once the GoldED file is mended the next run compiles again and loads.
  EXPECT_EQ(Load({"ADDRESS 2:280/5555@fidonet"}), std::vector<std::string>{"2:280/5555.0@fidonet"});
}

// Each ADDRESS or AKA line that is no whole address is named with its file,
// line number and text; the run ends before any address is taken, and no
// compiled file is left for the next run to trust.
TEST_F(GoldedAddressTest, BadAddressesEndTheProgramNamingFileAndLine) {
  node_.WriteStandardConfig();
  node_.Write("golded.cfg",
              CrLf({"USERNAME Test Sysop", "ADDRESS 2:280/5555@fidonet", "AKA foo",
                    "AKA 2:280.5555", "; AKA 280/5555", "aka 280/5555 ; old", "AKA 2:280/55x55",
                    "AKA", "AKA 2:280/5555.1\t; tabbed comment", "ADDRESSBOOK x"}));
  BeginCapture();
  EXPECT_EQ(EndStatus([this] { LoadConfiguration(); }), 1);
  const std::string out = EndCapture();
  const std::string file = node_.Path("golded.cfg");
  const std::vector<std::string> expected = {
      "Bad address: AKA foo in line 3 of " + file + " (no zone: the form is zone:net/node)",
      "Bad address: AKA 2:280.5555 in line 4 of " + file + " (no \"/\" between net and node)",
      "Bad address: AKA 280/5555 in line 6 of " + file + " (no zone: the form is zone:net/node)",
      "Bad address: AKA 2:280/55x55 in line 7 of " + file +
          " (node \"55x55\" is not a whole number from 0 to 32767)",
      "Bad address: AKA in line 8 of " + file + " (no address)",
      "5 address error(s) in " + file + ". Aborted.",
  };
  const std::vector<std::string> log = node_.LogTexts();
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - expected.size(), log.end()), expected);
  for (const std::string& line : expected) EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_FALSE(node_.Exists("QUASP.QSP"));
  EXPECT_FALSE(node_.Exists("QUASP.$$$"));

  // Mended, the next run compiles and loads; the comment after a tab is no
  // part of the address.
  EXPECT_EQ(Load({"ADDRESS 2:280/5555@fidonet", "AKA 2:280/5555.1@fidonet\t; point"}),
            (std::vector<std::string>{"2:280/5555.0@fidonet", "2:280/5555.1@fidonet"}));
}

}  // namespace
}  // namespace quasp::config
