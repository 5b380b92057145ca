/*
 * Runs the export list and index functions on real files in a temporary directory made anew for
 * each test. The functions get the directory as a DOS name, while the tests plant and inspect the
 * same files by host path.
 */
#include "ezycom/export_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings.h"

namespace quasp::ezycom {
namespace {

namespace fs = std::filesystem;

class ExportListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "msgexprt-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The functions append file names directly to this text, so it must end in the separator.
    settings_.msgbase = dir_ + "\\";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  void WriteRaw(const std::string& name, const std::string& bytes) const {
    std::ofstream(Host(name), std::ios::binary) << bytes;
  }

  std::string dir_;
  config::Settings settings_;
};

TEST_F(ExportListTest, ClearingWritesWholeGroupsOfFourZeroBytes) {
  const struct {
    int slots;
    // Slots are rounded up to whole groups: 5 slots give (5 - 1) / 4 + 1 = 2 groups, 8 bytes.
    size_t length;
  } cases[] = {{1, 4}, {4, 4}, {5, 8}, {10, 12}, {999, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots);
    // Longer than each expected list and all nonzero, so old bytes left behind would show.
    WriteRaw("MSGEXPRT.BBS", std::string(2000, '\x01'));  // marks set by the BBS
    ClearExportList(settings_.msgbase, c.slots);
    EXPECT_EQ(ReadExportList(settings_.msgbase), std::string(c.length, '\0'));
  }
  // Only the list itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ExportListTest, ReadingGivesTheBbsMarksOrNothingWhenMissing) {
  EXPECT_EQ(ReadExportList(settings_.msgbase), "");
  // The explicit length is needed because the first byte is zero, where a plain literal would end.
  WriteRaw("MSGEXPRT.BBS", std::string("\0\x01\0\xFF", 4));
  EXPECT_EQ(ReadExportList(settings_.msgbase), std::string("\0\x01\0\xFF", 4));
}

TEST_F(ExportListTest, InvalidatingEmptiesFastIndexAndDeletesCount) {
  InvalidateIndexFiles(settings_.msgbase);  // neither file there yet
  EXPECT_EQ(fs::file_size(Host("MSGFAST.BBS")), 0u);

  WriteRaw("MSGFAST.BBS", "index");
  WriteRaw("MSGCOUNT.BBS", "count");
  InvalidateIndexFiles(settings_.msgbase);
  EXPECT_EQ(fs::file_size(Host("MSGFAST.BBS")), 0u);
  EXPECT_FALSE(fs::exists(Host("MSGCOUNT.BBS")));
}

}  // namespace
}  // namespace quasp::ezycom
