// Ezycom message bases: the 186-byte header record, the one current base and
// the one current header that every command reads and writes mail through.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/binary_file.h"

namespace quasp::ezycom {

inline constexpr size_t kHeaderSize = 186;

// MsgAttr bits.
inline constexpr uint8_t kDeleted = 0x01;
inline constexpr uint8_t kNetPendingExport = 0x02;
inline constexpr uint8_t kPrivate = 0x08;
inline constexpr uint8_t kEchoPendingExport = 0x20;
inline constexpr uint8_t kLocal = 0x40;
// NetAttr bits.
inline constexpr uint8_t kKillSent = 0x01;
inline constexpr uint8_t kSent = 0x02;
inline constexpr uint8_t kFileAttach = 0x04;
inline constexpr uint8_t kCrash = 0x08;
inline constexpr uint8_t kFileRequest = 0x10;
inline constexpr uint8_t kReceiptRequest = 0x20;

struct MessageHeader {
  int16_t PrevReply = 0;
  int16_t NextReply = 0;
  int32_t TextStart = 0;
  int32_t TextLength = 0;
  int16_t DestZone = 0, DestNet = 0, DestNode = 0, DestPoint = 0;
  int16_t OrigZone = 0, OrigNet = 0, OrigNode = 0, OrigPoint = 0;
  int16_t Cost = 0;
  uint8_t MsgAttr = 0;
  uint8_t NetAttr = 0;
  uint8_t ExtAttr = 0;
  uint32_t PostDate = 0;
  uint32_t RecvDate = 0;
  // The three name fields hold the whole 36/36/73 bytes as stored (length
  // byte first, padding after the text), so bytes a writer does not set are
  // carried through. frame::ToLengthField and FromLengthField fill and read them.
  std::string WhoTo = std::string(36, '\0');
  std::string WhoFrom = std::string(36, '\0');
  std::string Subject = std::string(73, '\0');
};

void EncodeHeader(const MessageHeader& header, std::span<char, kHeaderSize> out);
MessageHeader DecodeHeader(std::span<const char, kHeaderSize> bytes);
// The same into `header`, whose strings keep their room: no allocation.
void DecodeHeaderInto(std::span<const char, kHeaderSize> bytes, MessageHeader& header);

// Base directory and file names of base n: MSGBASE + "AREA<d>",
// ...\MSGH<nnn>.BBS, ...\MSGT<nnn>.BBS.
std::string BaseDirectory(int n);
std::string HeaderFileName(int n);
std::string TextFileName(int n);

// The current header, shared by every user of the base layer.
MessageHeader& CurrentHeader();
int CurrentBaseNumber();   // -1 when none is open

// Makes base n current (nothing happens when it already is); creates its
// directory and files when missing, last-read word 1 for a new base; leaves
// the header file after the last whole record and the text file at its end.
// The files of recently used bases stay open behind the current one, so a
// toss that writes into many bases in turn opens each only once.
void OpenBase(int n);
// Forgets the current base and closes the files of every base kept open,
// their queued messages written first.
void CloseBase();
// Writes every kept base's queued messages (under one hold of EZYMSG.NOW)
// and hands its other buffered writes to the system.
void FlushOpenBases();
// Until called again, every byte written to `first` before a base's bytes
// reaches the system before them (nullptr: no such file). Within a base the
// text always goes before the header that points at it.
void WriteBasesAfter(platform::BinaryFile* first);
// Makes every kept base's writes durable (fsync of the files written to and
// of the directories new base files went into), and those of the bases
// closed since to make room for others, and LASTCOMB.BBS when a new base's
// word was written; queued messages are written first.
void SyncOpenBases();
// The number of whole header records. 32-bit: a base that outgrows the
// 16-bit message numbers of the format (a DUPES area never packed) must still
// be appended to at its end, not at a wrapped, negative record number.
int32_t MessageCount();
void ReadHeader(int32_t k);
void WriteHeader(int32_t k);
// The current base's files, its queued messages written first.
platform::BinaryFile& HeaderFile();
platform::BinaryFile& TextFile();

// Appending. A message appended to the current base is queued, not written:
// the queue of a base is written by FlushOpenBases, SyncOpenBases,
// CloseBase, WriteQueuedMessages, a direct use of its files, when its files
// are closed to make room for another base's, and once its texts pass
// 256 KB. Each write of queues holds EZYMSG.NOW and first looks where the
// base's files end: when another program appended to the base since the
// first message was queued, the queued texts go at the new end of the text
// file, their records (TextStart moved with them) after its records, never
// over them. Record numbers returned are those the records get when nobody
// else appends. Within a base the texts always reach the system before the
// records that point at them.
//
// Where the next queued text goes: the text file's end, after the texts
// queued.
uint64_t NextTextStart();
// Queues `text` (the pieces, then a NUL) and the current header, with
// TextStart set to the text's place, as the next record. `text_at` is
// NextTextStart(), or, while no text is queued, a place before the end after
// which only text without a header lies, to be written over. TextLength is
// the caller's. Returns the record's number.
int32_t QueueMessage(std::initializer_list<std::string_view> text, uint64_t text_at);
// Queues the current header as the next record, as it is: its text is in
// the text file already.
int32_t QueueRecord();
// Writes the current base's queued messages.
void WriteQueuedMessages();

int16_t ReadLastRead(int n);
void WriteLastRead(int n, int16_t value);
// The same, durable when it returns (LASTCOMB.BBS synced): for a pointer
// that moves with a rewrite, whose record of the move goes next.
void WriteLastReadDurably(int n, int16_t value);
// Byte offset of base n's last-read word in LASTCOMB.BBS.
int64_t LastReadOffset(int n);

}  // namespace quasp::ezycom
