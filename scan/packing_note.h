// PACKING.QSP, in the working directory: what an archiver run is about,
// written before it starts and deleted once its packet is gone and its
// bundle announced, so that a run killed in between lets the next one finish
// the step, instead of packing the packet a second time (an archiver that
// replaces a same-named entry leaves the bundle's length unchanged, and the
// packet would stick) or leaving a bundle the mailer was never told about.
//
// Layout: the packet's 58-byte header, the bundle's length before the run
// (32-bit), 1 when the bundle is new, the packet's and the bundle's file
// names, each ended by a NUL, then the FNV-1a hash of all before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fido/packet.h"

namespace quasp::scan {

inline constexpr const char* kPackingNoteName = "PACKING.QSP";

struct PackingNote {
  fido::PacketHeader header;
  uint32_t length_before = 0;
  bool is_new = false;
  std::string packet;  // bare name in the working directory
  std::string bundle;  // bare name in OUTBOUND
};

std::string EncodePackingNote(const PackingNote& note);
// Nothing for bytes too short, without both names, whose hash does not
// match or whose names are not bare file names (a note torn or damaged: it is
// not acted on, and the packet is packed again).
std::optional<PackingNote> DecodePackingNote(const std::string& bytes);

// Writes the note whole (temporary name, synced, renamed into place).
void WritePackingNote(const PackingNote& note);
// The note a run left, if any.
std::optional<PackingNote> ReadPackingNote();
void DeletePackingNote();

}  // namespace quasp::scan
