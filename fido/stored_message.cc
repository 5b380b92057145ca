// Stored message files. New files are created with O_EXCL, so a mailer or a
// second writer that puts a file of the same number down between our listing
// and our create keeps its file: we take the next number instead.
#include "fido/stored_message.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "frame/location_codes.h"
#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"

namespace quasp::fido {

using platform::DecodeInt16;

void EncodeStoredHeader(const StoredMessageHeader& h, std::span<char, kStoredHeaderSize> span) {
  namespace o = stored_header;
  char* out = span.data();
  platform::EncodeFixedText(out + o::kFromName, h.from_name, o::kNameSize);
  platform::EncodeFixedText(out + o::kToName, h.to_name, o::kNameSize);
  platform::EncodeFixedText(out + o::kSubject, h.subject, o::kSubjectSize);
  platform::EncodeFixedText(out + o::kDate, h.date, o::kDateSize);
  for (auto [at, v] : {std::pair{o::kTimesRead, h.times_read},
                       {o::kDestNode, h.dest_node},
                       {o::kOrigNode, h.orig_node},
                       {o::kCost, h.cost},
                       {o::kOrigNet, h.orig_net},
                       {o::kDestNet, h.dest_net},
                       {o::kReplyTo, h.reply_to},
                       {o::kNextReply, h.next_reply}}) {
    platform::EncodeInt16(out + at, v);
  }
  platform::EncodeFixedText(out + o::kUnused, h.unused, o::kUnusedSize);
  platform::EncodeFixed16(out + o::kAttribute, h.attribute);
}

StoredMessageHeader DecodeStoredHeader(std::span<const char, kStoredHeaderSize> span) {
  namespace o = stored_header;
  const char* b = span.data();
  StoredMessageHeader h;
  h.from_name.assign(b + o::kFromName, o::kNameSize);
  h.to_name.assign(b + o::kToName, o::kNameSize);
  h.subject.assign(b + o::kSubject, o::kSubjectSize);
  h.date.assign(b + o::kDate, o::kDateSize);
  h.times_read = DecodeInt16(b + o::kTimesRead);
  h.dest_node = DecodeInt16(b + o::kDestNode);
  h.orig_node = DecodeInt16(b + o::kOrigNode);
  h.cost = DecodeInt16(b + o::kCost);
  h.orig_net = DecodeInt16(b + o::kOrigNet);
  h.dest_net = DecodeInt16(b + o::kDestNet);
  h.unused.assign(b + o::kUnused, o::kUnusedSize);
  h.reply_to = DecodeInt16(b + o::kReplyTo);
  h.attribute = platform::DecodeFixed16(b + o::kAttribute);
  h.next_reply = DecodeInt16(b + o::kNextReply);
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
  for (const platform::FoundFile& f :
       platform::FindMatching(directory + "*.MSG", platform::kAttrFiles)) {
    highest = std::max(highest, MessageNumberOfName(f.name));
  }
  return highest;
}

int32_t NextMessageNumber(const std::string& directory) {
  return 1 + std::max<int32_t>(1, HighestMessageNumber(directory));
}

std::string MessageFileName(const std::string& directory, int32_t number,
                            std::string_view extension) {
  std::string name = std::to_string(number) + "." + std::string(extension);
  if (platform::IsHostForm(directory)) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return directory + name;
}

bool HoldsMessageFile(const std::string& directory, std::string_view bytes) {
  frame::StepScope step(5806);
  for (const platform::FoundFile& f :
       platform::FindMatching(directory + "*.MSG", platform::kAttrFiles)) {
    if (f.size != bytes.size()) continue;
    platform::BinaryFile file(directory + f.name, platform::BinaryFile::Mode::kRead);
    const bool same = file.ReadString(bytes.size()) == bytes;
    file.Close();
    if (same) return true;
  }
  return false;
}

// The file is written under a name no mailer takes for netmail (N.$$$) and
// gets its N.MSG name only once it is whole, so not even a killed run leaves
// a half-written message for the mailer to send.
NewMessageFile::NewMessageFile(const std::string& directory) : directory_(directory) {
  number_ = NextMessageNumber(directory);
  frame::StepScope step(5803);
  while (!file_.TryCreateExclusive(MessageFileName(directory, number_, "$$$"))) ++number_;
  name_ = MessageFileName(directory, number_, "$$$");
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

void NewMessageFile::Complete() {
  frame::StepScope step(5804);
  if (!file_.IsOpen()) return;
  file_.Sync();
  file_.Close();
  // Its name on disk too: a writer may record it as whole next.
  platform::SyncDirectoryOf(name_);
  // Whole now, and perhaps recorded as such: it is never removed again, so
  // a temporary that is gone was given its .MSG name.
  finished_ = true;
}

void NewMessageFile::Finish() {
  Complete();
  number_ = PublishMessageFile(directory_, name_);
  name_ = MessageFileName(directory_, number_);
  finished_ = true;
}

int32_t PublishMessageFile(const std::string& directory, const std::string& temporary) {
  frame::StepScope step(5805);
  const size_t slash = temporary.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? temporary : temporary.substr(slash + 1);
  int32_t number = std::max<int32_t>(2, MessageNumberOfName(name));
  // A N.MSG that appeared meanwhile keeps its number; this one takes the
  // next. The name is looked up without regard to case, so an N.MSG of a DOS
  // program also keeps an n.msg from being put beside it.
  while (!platform::TryRenameFile(temporary, MessageFileName(directory, number))) ++number;
  platform::SyncDirectoryOf(temporary);
  return number;
}

}  // namespace quasp::fido
