// The last-read words of LASTCOMB.BBS, which the BBS shares with its own
// combined-info words.
#include <string>

#include "ezycom/message_base.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::ezycom {

using platform::BinaryFile;

namespace {

// Each 34-byte group of LASTCOMB.BBS is one combined-info word the BBS owns,
// then the last-read words of sixteen bases.
constexpr int64_t kLastReadGroupSize = 34;
constexpr int kBasesPerGroup = 16;

}  // namespace

std::string LastCombName(const std::string& msgbase) { return msgbase + "LASTCOMB.BBS"; }

int64_t LastReadOffset(int n) {
  return (n - 1) / kBasesPerGroup * kLastReadGroupSize + 2 + (n - 1) % kBasesPerGroup * 2;
}

int16_t ReadLastRead(const std::string& msgbase, int n) {
  frame::StepScope step(3109);
  BinaryFile file(LastCombName(msgbase), BinaryFile::Mode::kReadWrite);
  file.Seek(static_cast<uint64_t>(LastReadOffset(n)));
  char word[2];
  file.ReadZeroFill(word, 2);  // past the end reads as 0
  file.Close();
  return platform::DecodeInt16(word);
}

namespace {

void PutLastRead(const std::string& msgbase, int n, int16_t value, bool durably) {
  const std::string name = LastCombName(msgbase);
  const bool created = durably && !platform::PathExists(name);
  BinaryFile file(name, BinaryFile::Mode::kReadWrite);
  const uint64_t offset = static_cast<uint64_t>(LastReadOffset(n));
  // Grow a short file with zero bytes, so the words before this one read 0.
  if (file.Length() < offset) file.Truncate(offset);
  file.Seek(offset);
  char word[2];
  platform::EncodeFixed16(word, static_cast<uint16_t>(value));
  file.Write(word, 2);
  if (durably) file.Sync();
  file.Close();
  if (created) platform::SyncDirectoryOf(name);
}

}  // namespace

void WriteLastRead(const std::string& msgbase, int n, int16_t value) {
  frame::StepScope step(3110);
  PutLastRead(msgbase, n, value, false);
}

void WriteLastReadDurably(const std::string& msgbase, int n, int16_t value) {
  frame::StepScope step(3140);
  PutLastRead(msgbase, n, value, true);
}

}  // namespace quasp::ezycom
