// The node's Ezycom message bases behind the format-free interface of
// msgbase/base_store.h: each call goes to the bases the store holds
// (BaseFiles), and a header goes between the interface's Message and the
// 186-byte record.
#pragma once

#include <string>

#include "ezycom/message_base.h"
#include "msgbase/base_store.h"
#include "platform/binary_file.h"

namespace quasp::ezycom {

// The record's fields into `m` (`text_length`: the text file's, for the
// header checks); m.stored gets the record's bytes.
void ToMessage(const MessageHeader& h, int64_t text_length, msgbase::Message& m);
// `m` over `h`: the record `m` was read from when it carries one, else a
// new record (of `h`, only the subject's last byte, which the name fields
// never set, is kept). A name field is written only when its text changed,
// so the padding of a header rewritten stays as it was.
void FromMessage(const msgbase::Message& m, MessageHeader& h);

// The base the store opened last.
class EzycomBase final : public msgbase::MessageBase {
 public:
  explicit EzycomBase(BaseFiles& files) : files_(files) {}
  int number() const override;
  int32_t Count() override;
  msgbase::Message& Read(int32_t k) override;
  void Write(int32_t k, const msgbase::Message& m) override;
  std::string_view ReadText(const msgbase::Message& m, std::string* room) override;
  msgbase::BaseMark Mark() override;
  void Flush() override;
  void Sync() override;
  // Closes the text reader (the base's files are closed or replaced).
  void Forget();

 private:
  BaseFiles& files_;
  msgbase::Message read_;  // the header read last
  // The texts are read through a handle of their own, so reading a text
  // never moves the base's own text file.
  platform::BinaryFile reader_;
  int reader_base_ = -1;
};

class EzycomStore final : public msgbase::BaseStore {
 public:
  EzycomStore() = default;
  ~EzycomStore() override;
  EzycomStore(const EzycomStore&) = delete;
  EzycomStore& operator=(const EzycomStore&) = delete;

  void Serve(const config::Settings& settings, config::AreaTable& areas) override;
  msgbase::MessageBase& Open(int n) override;
  bool Exists(int n) override;
  msgbase::BaseSize SizeOf(int n) override;
  void Close() override;
  void Flush() override;
  void Sync() override;
  void WriteAfter(platform::BinaryFile* first) override;

  int32_t Append(int n, const msgbase::Message& message,
                 std::initializer_list<std::string_view> text, msgbase::NulCounted nul) override;
  void WatchAppends(std::function<void(const msgbase::BaseMark&)> watcher) override;
  void ResetMarks(const std::vector<msgbase::BaseMark>& already) override;
  void BeginClaims(const std::vector<msgbase::BaseMark>& marks) override;
  void EndClaims() override;
  int32_t DropMessagesPastText(int n) override;

  int16_t ReadLastRead(int n) override;
  void WriteLastRead(int n, int16_t value) override;
  void WriteLastReadDurably(int n, int16_t value) override;

  std::vector<bool> ReadExportMarks() override;
  void ClearExportMarks(int slots, const std::vector<int>& still_marked) override;
  void PrepareExportMarks(int slots) override;
  void InvalidateIndexes() override;
  void WaitForBbs() override;

  msgbase::RewriteTotals RewriteAll(msgbase::RewriteMode mode) override;
  std::vector<msgbase::BaseFile> ListBaseFiles() override;
  void DeleteBaseFile(const std::string& name) override;
  void Recover() override;

  // The bases as the run holds them.
  BaseFiles& files() { return files_; }

 private:
  BaseFiles files_;
  EzycomBase base_{files_};
};

}  // namespace quasp::ezycom
