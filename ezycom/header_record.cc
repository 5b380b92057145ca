// The 186-byte header record of an Ezycom base and the names of a base's
// two files.
#include <string>

#include "ezycom/message_base.h"
#include "frame/fixed_fields.h"
#include "platform/coding.h"

namespace quasp::ezycom {

namespace {

// Header record layout.
constexpr size_t kPrevReplyOffset = 0;
constexpr size_t kNextReplyOffset = 2;
// The offset of TextStart is not in this list: WriteQueued in message_base.cc uses the same
// constant to move the field inside records already encoded.
constexpr size_t kTextLengthOffset = 8;
constexpr size_t kDestOffset = 12;  // zone, net, node, point
constexpr size_t kOrigOffset = 20;  // zone, net, node, point
constexpr size_t kCostOffset = 28;
constexpr size_t kMsgAttrOffset = 30;
constexpr size_t kNetAttrOffset = 31;
constexpr size_t kExtAttrOffset = 32;
// The dates start at odd offsets, so the fields are coded one by one instead of laying a struct
// over the bytes.
constexpr size_t kPostDateOffset = 33;
constexpr size_t kRecvDateOffset = 37;
constexpr size_t kWhoToOffset = 41;
constexpr size_t kWhoFromOffset = 77;
constexpr size_t kSubjectOffset = 113;
// Ties only the last field to the record size; a wrong offset further up would still compile.
static_assert(kSubjectOffset + kSubjectFieldSize == kHeaderSize);

// Keeps the last three characters: 7 gives "0007" and then "007", while 1007 gives "007" as well,
// so above 999 only the directory tells the two names apart.
std::string ThreeDigits(int n) {
  std::string digits = "000" + std::to_string(n);
  return digits.substr(digits.size() - 3);
}

}  // namespace

// WriteHeader passes a buffer it has not initialised, so a field left out here would put stray
// bytes into the base.
void EncodeHeader(const MessageHeader& h, std::span<char, kHeaderSize> span) {
  char* out = span.data();
  platform::EncodeInt16(out + kPrevReplyOffset, h.PrevReply);
  platform::EncodeInt16(out + kNextReplyOffset, h.NextReply);
  // The cast keeps the bits of a negative pointer, so it reads back negative.
  platform::EncodeFixed32(out + kTextStartOffset, static_cast<uint32_t>(h.TextStart));
  platform::EncodeFixed32(out + kTextLengthOffset, static_cast<uint32_t>(h.TextLength));
  platform::EncodeInt16(out + kDestOffset, h.DestZone);
  platform::EncodeInt16(out + kDestOffset + 2, h.DestNet);
  platform::EncodeInt16(out + kDestOffset + 4, h.DestNode);
  platform::EncodeInt16(out + kDestOffset + 6, h.DestPoint);
  platform::EncodeInt16(out + kOrigOffset, h.OrigZone);
  platform::EncodeInt16(out + kOrigOffset + 2, h.OrigNet);
  platform::EncodeInt16(out + kOrigOffset + 4, h.OrigNode);
  platform::EncodeInt16(out + kOrigOffset + 6, h.OrigPoint);
  platform::EncodeInt16(out + kCostOffset, h.Cost);
  out[kMsgAttrOffset] = static_cast<char>(h.MsgAttr);
  out[kNetAttrOffset] = static_cast<char>(h.NetAttr);
  out[kExtAttrOffset] = static_cast<char>(h.ExtAttr);
  platform::EncodeFixed32(out + kPostDateOffset, h.PostDate);
  platform::EncodeFixed32(out + kRecvDateOffset, h.RecvDate);
  // The name fields are stored whole; the padding only guards against a
  // caller that assigned a field of the wrong width. Written in place: this
  // runs for every message stored.
  platform::EncodeFixedText(out + kWhoToOffset, h.WhoTo, kNameFieldSize);
  platform::EncodeFixedText(out + kWhoFromOffset, h.WhoFrom, kNameFieldSize);
  platform::EncodeFixedText(out + kSubjectOffset, h.Subject, kSubjectFieldSize);
}

// Builds a new header for each call; a loop over many records does better with DecodeHeaderInto,
// which reuses the strings of `h`.
MessageHeader DecodeHeader(std::span<const char, kHeaderSize> span) {
  MessageHeader h;
  DecodeHeaderInto(span, h);
  return h;
}

// Sets the same fields EncodeHeader writes, so nothing of the record `h` held before shows
// through. Values are taken as they are; judging them is left to FatalFaults.
void DecodeHeaderInto(std::span<const char, kHeaderSize> span, MessageHeader& h) {
  const char* in = span.data();
  using platform::DecodeInt16;
  h.PrevReply = DecodeInt16(in + kPrevReplyOffset);
  h.NextReply = DecodeInt16(in + kNextReplyOffset);
  // Decoded as signed, unlike the dates, because FatalFaults tests both pointers for values below
  // zero.
  h.TextStart = platform::DecodeInt32(in + kTextStartOffset);
  h.TextLength = platform::DecodeInt32(in + kTextLengthOffset);
  h.DestZone = DecodeInt16(in + kDestOffset);
  h.DestNet = DecodeInt16(in + kDestOffset + 2);
  h.DestNode = DecodeInt16(in + kDestOffset + 4);
  h.DestPoint = DecodeInt16(in + kDestOffset + 6);
  h.OrigZone = DecodeInt16(in + kOrigOffset);
  h.OrigNet = DecodeInt16(in + kOrigOffset + 2);
  h.OrigNode = DecodeInt16(in + kOrigOffset + 4);
  h.OrigPoint = DecodeInt16(in + kOrigOffset + 6);
  h.Cost = DecodeInt16(in + kCostOffset);
  h.MsgAttr = static_cast<uint8_t>(in[kMsgAttrOffset]);
  h.NetAttr = static_cast<uint8_t>(in[kNetAttrOffset]);
  h.ExtAttr = static_cast<uint8_t>(in[kExtAttrOffset]);
  h.PostDate = platform::DecodeFixed32(in + kPostDateOffset);
  h.RecvDate = platform::DecodeFixed32(in + kRecvDateOffset);
  // The whole field is taken, length byte and padding included, so a record read and written back
  // keeps the bytes after the text.
  h.WhoTo.assign(in + kWhoToOffset, kNameFieldSize);
  h.WhoFrom.assign(in + kWhoFromOffset, kNameFieldSize);
  h.Subject.assign(in + kSubjectOffset, kSubjectFieldSize);
}

// A hundred bases share a directory, counted from 1: base 100 is in AREA1 and base 101 in AREA2.
// `msgbase` must already end in its separator, as none is added.
std::string BaseDirectory(const std::string& msgbase, int n) {
  return msgbase + "AREA" + std::to_string((n - 1) / 100 + 1);
}

// Base 101 gives AREA2\MSGH101.BBS. OpenBase takes a base without this file for a new one and sets
// its last-read word to 1.
std::string HeaderFileName(const std::string& msgbase, int n) {
  return BaseDirectory(msgbase, n) + "\\MSGH" + ThreeDigits(n) + ".BBS";
}

// Differs from the header file's name in one letter only, so both files of a base stay in one
// directory.
std::string TextFileName(const std::string& msgbase, int n) {
  return BaseDirectory(msgbase, n) + "\\MSGT" + ThreeDigits(n) + ".BBS";
}

}  // namespace quasp::ezycom
