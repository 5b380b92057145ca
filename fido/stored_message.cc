// Stored message files. New files are created with O_EXCL, so a mailer or a
// second writer that puts a file of the same number down between our listing
// and our create keeps its file: we take the next number instead.
#include "fido/stored_message.h"

#include <algorithm>
#include <cstring>

#include "frame/helpers.h"
#include "frame/location_codes.h"
#include "platform/coding.h"
#include "platform/file_system.h"

namespace quasp::fido {

using platform::DecodeInt16;

namespace {

void Put16(char* out, size_t offset, int v) {
  platform::EncodeFixed16(out + offset, static_cast<uint16_t>(v));
}

void PutField(char* out, size_t offset, const std::string& text, size_t n) {
  std::string field = frame::PadNul(text, n);
  std::memcpy(out + offset, field.data(), n);
}

}  // namespace

void EncodeStoredHeader(const StoredMessageHeader& h, char* out) {
  PutField(out, 0, h.from_name, 36);
  PutField(out, 36, h.to_name, 36);
  PutField(out, 72, h.subject, 72);
  PutField(out, 144, h.date, 20);
  Put16(out, 164, h.times_read);
  Put16(out, 166, h.dest_node);
  Put16(out, 168, h.orig_node);
  Put16(out, 170, h.cost);
  Put16(out, 172, h.orig_net);
  Put16(out, 174, h.dest_net);
  PutField(out, 176, h.unused, 8);
  Put16(out, 184, h.reply_to);
  Put16(out, 186, h.attribute);
  Put16(out, 188, h.next_reply);
}

StoredMessageHeader DecodeStoredHeader(const char* b) {
  StoredMessageHeader h;
  h.from_name.assign(b + 0, 36);
  h.to_name.assign(b + 36, 36);
  h.subject.assign(b + 72, 72);
  h.date.assign(b + 144, 20);
  h.times_read = DecodeInt16(b + 164);
  h.dest_node = DecodeInt16(b + 166);
  h.orig_node = DecodeInt16(b + 168);
  h.cost = DecodeInt16(b + 170);
  h.orig_net = DecodeInt16(b + 172);
  h.dest_net = DecodeInt16(b + 174);
  h.unused.assign(b + 176, 8);
  h.reply_to = DecodeInt16(b + 184);
  h.attribute = platform::DecodeFixed16(b + 186);
  h.next_reply = DecodeInt16(b + 188);
  return h;
}

StoredMessageHeader ReadStoredHeader(const std::string& dos_name) {
  frame::StepScope step(5801);
  platform::BinaryFile file(dos_name, platform::BinaryFile::Mode::kRead);
  char bytes[kStoredHeaderSize];
  file.ReadZeroFill(bytes, sizeof bytes);
  return DecodeStoredHeader(bytes);
}

int32_t MessageNumberOfName(const std::string& name) {
  int32_t n = 0;
  // Nine digits at most: a longer run of digits cannot wrap the number.
  for (size_t i = 0; i < name.size() && i < 9 && name[i] >= '0' && name[i] <= '9'; ++i) {
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

int32_t HighestMessageNumber(const std::string& directory) {
  frame::StepScope step(5802);
  // A search of its own, not FindStart/FindNext: callers may be inside a
  // directory search of their own.
  int32_t highest = 0;
  for (const platform::FoundFile& f : platform::FindMatching(directory + "*.MSG", platform::kAttrFiles)) {
    highest = std::max(highest, MessageNumberOfName(f.name));
  }
  return highest;
}

int32_t NextMessageNumber(const std::string& directory, Numbering rule) {
  int32_t highest = HighestMessageNumber(directory);
  return rule == Numbering::kTosser ? 1 + std::max<int32_t>(1, highest) : highest + 1;
}

NewMessageFile::NewMessageFile(const std::string& directory, Numbering rule) {
  number_ = NextMessageNumber(directory, rule);
  frame::StepScope step(5803);
  while (!file_.TryCreateExclusive(directory + std::to_string(number_) + ".MSG")) ++number_;
  name_ = directory + std::to_string(number_) + ".MSG";
}

NewMessageFile::~NewMessageFile() {
  if (finished_) return;
  // Unwinding from a failure: nothing here may throw again.
  try {
    file_.Close();
  } catch (...) {
  }
  try {
    platform::DeleteFile(name_);
  } catch (...) {
  }
}

void NewMessageFile::Finish() {
  frame::StepScope step(5804);
  file_.Sync();
  file_.Close();
  finished_ = true;
}

}  // namespace quasp::fido
