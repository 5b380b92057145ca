/*
 * Sends a small set of tables through SwapOut and SwapIn and checks three stages: the bytes of the
 * swap file, the emptied tables in memory, and the tables read back. The whole trip is repeated
 * for three dupe index sizes to cover both ways of storing the length. The fixture changes the
 * working directory of the process, so tests using it cannot share a process with others running
 * at the same time.
 */
#include "node/swap_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "external/swap.h"
#include "ezycom/ezycom_store.h"
#include "node/node.h"
#include "platform/coding.h"

namespace quasp::node {
namespace {

// Runs the test in a fresh working directory, where SWAP.QSP is written.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/quasp-swap-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The old directory is restored first, so the process is not left standing in a directory that
    // has been removed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_;
};

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(Swap, TablesComeBackWholeAndTheFileIsLaidOut) {
  // 65,534 bytes still fit the 16-bit length; 70,000 take the long form.
  for (size_t index_size : {size_t{10}, size_t{65534}, size_t{70000}}) {
    SCOPED_TRACE(index_size);
    ezycom::EzycomStore store;
    Node node(store);
    config::AreaTable& table = node.areas;
    table.Allocate(10);
    config::AreaRecord one = config::BlankArea(), two = config::BlankArea();
    one.AreaTag.replace(0, 8, "ECHO.ONE");
    two.AreaOrigin.replace(0, 4, "Home");
    // This makes 5 the highest base in use, which decides how many statistics records are written.
    two.BaseNumber = 5;
    table.Add(one);
    table.Add(two);
    table.tossed[1] = 3;
    table.scanned[2] = 4;
    table.needs_linking[2] = true;
    std::vector<msgbase::StatsRecord>& stats = node.run.stats;
    stats.assign(msgbase::kBaseTableSize, msgbase::StatsRecord{});
    stats[5].toss_count = 7;
    stats[5].toss_year = 2026;
    std::string index(index_size, '\0');
    // Steps of 7 go through all 256 byte values before repeating, so lost or shifted bytes show up
    // in the comparison.
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<char>(i * 7);
    node.dupes.Index() = index;

    external::SwapOut(node.swap_tables());
    std::string file = ReadAll(external::kSwapFileName);
    size_t length_bytes = index_size < 0xFFFF ? 2 : 6;
    // Three entries of 192 bytes (entry 0 and two areas) and six statistics records of 32. With
    // the 10-byte index that is 2 + 10 + 576 + 192 = 780.
    ASSERT_EQ(file.size(), length_bytes + index_size + 3 * (182 + 10) + 6 * 32);
    if (length_bytes == 2) {
      EXPECT_EQ(platform::DecodeFixed16(file.data()), index_size);
    } else {
      EXPECT_EQ(platform::DecodeFixed16(file.data()), 0xFFFF);
      EXPECT_EQ(platform::DecodeFixed32(file.data() + 2), index_size);
    }
    EXPECT_EQ(file.substr(length_bytes, index_size), index);
    // The extra 192 steps over entry 0 to reach the first real area.
    const char* area1 = file.data() + length_bytes + index_size + 192;
    EXPECT_EQ(std::string(area1, 8), "ECHO.ONE");
    EXPECT_EQ(platform::DecodeFixed32(area1 + 182), 3u);  // tossed, 32-bit
    // `table` and `stats` refer to members of the node, so they see the release here and the
    // refilled tables after SwapIn.
    EXPECT_TRUE(table.records().empty());
    EXPECT_TRUE(stats.empty());

    external::SwapIn(node.swap_tables());
    EXPECT_FALSE(std::filesystem::exists(external::kSwapFileName));
    EXPECT_EQ(node.dupes.Index(), index);
    // Ten slots were allocated and entry 0 comes on top, so there are 11 records although only two
    // areas are in use.
    ASSERT_EQ(table.records().size(), 11u);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(table.area(1).AreaTag.substr(0, 8), "ECHO.ONE");
    EXPECT_EQ(table.area(2).AreaOrigin.substr(0, 4), "Home");
    EXPECT_EQ(table.area(2).BaseNumber, 5);
    // A lookup by tag must work again, not just access by number.
    EXPECT_EQ(table.Find("ECHO.ONE"), 1);
    EXPECT_EQ(table.tossed[1], 3);
    EXPECT_EQ(table.scanned[2], 4);
    EXPECT_TRUE(table.needs_linking[2]);
    // Only six records were in the file, yet the vector must have its full length again.
    ASSERT_EQ(stats.size(), static_cast<size_t>(msgbase::kBaseTableSize));
    EXPECT_EQ(stats[5].toss_count, 7);
    EXPECT_EQ(stats[5].toss_year, 2026);
  }
}

}  // namespace
}  // namespace quasp::node
