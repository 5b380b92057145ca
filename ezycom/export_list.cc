// The BBS's export list and the two index files packing invalidates, all in
// the message base directory.
#include "ezycom/export_list.h"

#include <algorithm>

#include "frame/files.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace quasp::ezycom {

using platform::BinaryFile;
using platform::Step;

namespace {

std::string InMsgbase(const std::string& msgbase, const char* name) { return msgbase + name; }

}  // namespace

void ClearExportList(const std::string& msgbase, int slots, const std::vector<int>& still_marked) {
  frame::StepScope step(3111);
  // Groups of four bytes: the smallest multiple of 4 not below the slots.
  size_t length = static_cast<size_t>((slots - 1) / 4 + 1) * 4;
  for (const int base : still_marked) {
    if (base >= 1) length = std::max(length, static_cast<size_t>((base - 1) / 4 + 1) * 4);
  }
  std::string list(length, '\0');
  for (const int base : still_marked) {
    if (base >= 1) list[base - 1] = 1;
  }
  // Replaced whole, so the BBS never finds a short list.
  platform::ReplaceWholeFile(InMsgbase(msgbase, "MSGEXPRT.BBS"), list);
}

std::string ReadExportList(const std::string& msgbase) {
  frame::StepScope step(3113);
  const std::string name = InMsgbase(msgbase, "MSGEXPRT.BBS");
  if (!platform::PathExists(name)) return {};
  BinaryFile file(name, BinaryFile::Mode::kRead);
  std::string bytes = file.ReadString(file.Length());
  file.Close();
  return bytes;
}

void InvalidateIndexFiles(const std::string& msgbase) {
  frame::StepScope step(3114);
  frame::MakeEmptyFile(InMsgbase(msgbase, "MSGFAST.BBS"));
  frame::DeleteIfExists(InMsgbase(msgbase, "MSGCOUNT.BBS"));
}

}  // namespace quasp::ezycom
