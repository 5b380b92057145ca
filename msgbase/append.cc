#include "msgbase/append.h"

#include "frame/helpers.h"
#include "msgbase/message_base.h"
#include "platform/binary_file.h"

namespace quasp::msgbase {

int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul) {
  frame::StepScope step(3117);
  OpenBase(n);
  platform::BinaryFile& text_file = TextFile();
  MessageHeader& header = CurrentHeader();
  // Texts are only ever appended; an earlier command may have read this base.
  const uint64_t start = text_file.Length();
  text_file.Seek(start);
  int64_t length = 0;
  for (std::string_view piece : text) {
    text_file.Write(piece);
    length += static_cast<int64_t>(piece.size());
  }
  text_file.WriteByte(0);
  if (nul == NulCounted::kYes) length += 1;
  header.TextStart = static_cast<int32_t>(start);
  header.TextLength = static_cast<int32_t>(length);
  text_file.Flush();

  step.Next(3118);
  const int32_t record = MessageCount() + 1;
  WriteHeader(record);
  return record;
}

void SyncCurrentBase() {
  frame::StepScope step(3119);
  TextFile().Sync();
  HeaderFile().Sync();
}

}  // namespace quasp::msgbase
