// FidoNet stored message files (*.MSG) in the NETMAIL directory: the 190-byte
// header, its attribute bits, and the naming of new files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/binary_file.h"

namespace quasp::fido {

inline constexpr size_t kStoredHeaderSize = 190;

// Attribute bits of the stored header used by this system.
inline constexpr uint16_t kMsgPrivate = 0x0001;
inline constexpr uint16_t kMsgCrash = 0x0002;
inline constexpr uint16_t kMsgSent = 0x0008;
inline constexpr uint16_t kMsgFileAttached = 0x0010;
inline constexpr uint16_t kMsgKillSent = 0x0080;
inline constexpr uint16_t kMsgLocal = 0x0100;
inline constexpr uint16_t kMsgHold = 0x0200;
inline constexpr uint16_t kMsgFileRequest = 0x0800;
inline constexpr uint16_t kMsgReturnReceiptRequest = 0x1000;

// The header by its offsets. The text fields hold the raw field bytes
// (NUL-padded or filling the field); the encoder pads or cuts them to width,
// so a caller may assign a plain text. frame::NulTrim gives the text back.
struct StoredMessageHeader {
  std::string from_name = std::string(36, '\0');  // 0
  std::string to_name = std::string(36, '\0');    // 36
  std::string subject = std::string(72, '\0');    // 72
  std::string date = std::string(20, '\0');       // 144, FidoNet date text
  int16_t times_read = 0;                         // 164
  int16_t dest_node = 0;                          // 166
  int16_t orig_node = 0;                          // 168
  int16_t cost = 0;                               // 170
  int16_t orig_net = 0;                           // 172
  int16_t dest_net = 0;                           // 174
  std::string unused = std::string(8, '\0');      // 176, kept as read
  int16_t reply_to = 0;                           // 184
  uint16_t attribute = 0;                         // 186
  int16_t next_reply = 0;                         // 188
};

// Offsets and widths of the stored header's fields.
namespace stored_header {
inline constexpr size_t kFromName = 0, kToName = 36, kNameSize = 36, kSubject = 72,
                        kSubjectSize = 72, kDate = 144, kDateSize = 20, kTimesRead = 164,
                        kDestNode = 166, kOrigNode = 168, kCost = 170, kOrigNet = 172,
                        kDestNet = 174, kUnused = 176, kUnusedSize = 8, kReplyTo = 184,
                        kAttribute = 186, kNextReply = 188;
static_assert(kNextReply + 2 == kStoredHeaderSize);
}  // namespace stored_header

void EncodeStoredHeader(const StoredMessageHeader& header, std::span<char, kStoredHeaderSize> out);
StoredMessageHeader DecodeStoredHeader(std::span<const char, kStoredHeaderSize> bytes);
// The header of an existing file; bytes past a short file's end read as 0.
StoredMessageHeader ReadStoredHeader(const std::string& dos_name);

// The number of a file name: the decimal value at its start, 0 when it does
// not start with a digit ("README.MSG" is 0, "007.MSG" is 7).
int32_t MessageNumberOfName(const std::string& name);
// The highest number of the *.MSG names in `directory` (a DOS path ending in
// "\" or empty), 0 when there are none; names in either case count.
int32_t HighestMessageNumber(const std::string& directory);

// The number of a new file: 1 + the larger of 1 and the highest number, so
// no writer ever takes 1.MSG, which *.MSG tools keep as their high-water
// mark and never send; the first file of an empty directory is 2.MSG.
int32_t NextMessageNumber(const std::string& directory);

// directory + number + "." + extension: in lower case where `directory` is
// a Linux-form setting (Linux mailers and tossers list *.msg), else in upper
// case as DOS writes names.
std::string MessageFileName(const std::string& directory, int32_t number,
                            std::string_view extension = "MSG");

// Whether a *.MSG file of `directory` holds exactly `bytes` (header and text).
bool HoldsMessageFile(const std::string& directory, std::string_view bytes);

// A new stored message file, named by MessageFileName, never created over
// a file that exists (it starts at NextMessageNumber and takes the next
// number while the name is taken, in either case, also by a file that
// appeared since the directory was listed). It is written as number + ".$$$"
// and renamed to its .MSG name by Finish(), so neither a failure while it is
// written (a full disk: the file is removed again) nor a killed run leaves a
// half-written netmail for the mailer to send. number() is final once
// Finish() returned.
class NewMessageFile {
 public:
  explicit NewMessageFile(const std::string& directory);
  ~NewMessageFile();
  NewMessageFile(const NewMessageFile&) = delete;
  NewMessageFile& operator=(const NewMessageFile&) = delete;

  int32_t number() const { return number_; }
  platform::BinaryFile& file() { return file_; }  // open at position 0
  // Makes the file durable and closes it, still under its temporary name
  // (for a writer that records it first), which temporary_name() gives;
  // from here on the file is kept, even when the writer fails.
  void Complete();
  const std::string& temporary_name() const { return name_; }
  // Complete(), then the file gets its .MSG name; it stays.
  void Finish();

 private:
  std::string directory_;
  std::string name_;
  int32_t number_ = 0;
  platform::BinaryFile file_;
  bool finished_ = false;
};

// Gives the complete temporary file `temporary` (an N.$$$ of `directory`)
// its .MSG name, the next free number from N on, made durable; its number.
int32_t PublishMessageFile(const std::string& directory, const std::string& temporary);

}  // namespace quasp::fido
