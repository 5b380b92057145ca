// Message bases held in memory, for tests: the behaviour of msgbase's
// interface (append, count, read, mark, rewrite, last-read, export marks,
// claims) with headers and texts in vectors and no files. It shows which
// behaviour of a command belongs to the interface and which to a format.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "msgbase/base_store.h"

namespace quasp::test_support {

class MemoryStore;

class MemoryBase final : public msgbase::MessageBase {
 public:
  explicit MemoryBase(MemoryStore& store) : store_(store) {}
  int number() const override { return number_; }
  int32_t Count() override;
  msgbase::Message& Read(int32_t k) override;
  void Write(int32_t k, const msgbase::Message& m) override;
  std::string_view ReadText(const msgbase::Message& m, std::string* room) override;
  msgbase::BaseMark Mark() override;
  void Flush() override {}
  void Sync() override {}

 private:
  friend class MemoryStore;
  MemoryStore& store_;
  int number_ = -1;
  msgbase::Message read_;
};

class MemoryStore final : public msgbase::BaseStore {
 public:
  // One base: its headers and its texts one after another, each with a NUL
  // (a header's text_start is its place there).
  struct Base {
    std::vector<msgbase::Message> headers;
    std::string texts;
  };

  MemoryStore() : open_(*this) {}

  void Serve(const config::Settings&, config::AreaTable& areas) override { areas_ = &areas; }
  msgbase::MessageBase& Open(int n) override;
  bool Exists(int n) override { return bases_.count(n) != 0; }
  msgbase::BaseSize SizeOf(int n) override;
  void Close() override { open_.number_ = -1; }
  void Flush() override {}
  void Sync() override {}
  void WriteAfter(platform::BinaryFile*) override {}

  int32_t Append(int n, const msgbase::Message& message,
                 std::initializer_list<std::string_view> text, msgbase::NulCounted nul) override;
  void WatchAppends(std::function<void(const msgbase::BaseMark&)> watcher) override;
  void ResetMarks(const std::vector<msgbase::BaseMark>& already) override;
  void BeginClaims(const std::vector<msgbase::BaseMark>& marks) override;
  void EndClaims() override { claims_.clear(); }
  // Nothing in memory is lost to a restart.
  int32_t DropMessagesPastText(int) override { return 0; }

  int16_t ReadLastRead(int n) override;
  void WriteLastRead(int n, int16_t value) override { last_read_[n] = value; }
  void WriteLastReadDurably(int n, int16_t value) override { last_read_[n] = value; }

  std::vector<bool> ReadExportMarks() override { return export_marks_; }
  void ClearExportMarks(int slots, const std::vector<int>& still_marked) override;
  void PrepareExportMarks(int slots) override;
  void InvalidateIndexes() override {}
  void WaitForBbs() override {}

  msgbase::RewriteTotals RewriteAll(msgbase::RewriteMode mode) override;
  std::vector<msgbase::BaseFile> ListBaseFiles() override { return {}; }
  void DeleteBaseFile(const std::string&) override {}
  void Recover() override {}

  // For the tests: the bases as they stand, and marks set as the BBS sets them.
  const std::map<int, Base>& bases() const { return bases_; }
  void MarkForExport(int n);

 private:
  friend class MemoryBase;
  // Where a resumed append looks for the message it may have stored.
  struct Claim {
    int32_t next = 1;
    bool open = true;
  };
  Base& Made(int n);
  int32_t FindClaimed(int n, const msgbase::Message& m, const std::string& whole);
  void Announce(int n);
  bool RewriteBase(int area, msgbase::RewriteMode mode, msgbase::RewriteTotals& totals);

  std::map<int, Base> bases_;
  std::map<int, int16_t> last_read_;
  std::vector<bool> export_marks_;
  std::function<void(const msgbase::BaseMark&)> watcher_;
  std::map<int, bool> announced_;
  std::map<int, Claim> claims_;
  MemoryBase open_;
  config::AreaTable* areas_ = nullptr;  // the node's, served
};

}  // namespace quasp::test_support
