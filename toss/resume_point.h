// RESUME.QSP, the tosser's checkpoint: which packet (by name, size,
// modification time and file identity), where in it to go on, how many dupe
// keys the database held then, and, for each base written since, how it
// stood before (so the next run can tell what the interrupted one stored).
//
// The file is ours alone. Two slots take the checkpoints in turn, each with
// a generation number and a checksum, so a checkpoint torn by a full disk
// leaves the one before it whole; the base marks of a checkpoint carry its
// generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/base_store.h"
#include "msgbase/run_state.h"
#include "platform/binary_file.h"
#include "platform/file_system.h"

namespace quasp::toss {

using msgbase::kResumeFileName;
// Bases a checkpoint can mark. The tosser checkpoints once half are taken,
// so a resumed run, which goes on with the interrupted run's marks until its
// first checkpoint, has room for a window's bases more.
inline constexpr int kMarksPerPoint = 256;

struct ResumePoint {
  uint32_t generation = 0;
  std::string packet;         // the packet's file name, whole
  platform::FileStamp stamp;  // the packet's, when the point was taken
  uint64_t position = 0;      // from 0
  int32_t dupe_serial = 0;    // the dupe database's Serial() at the point
  // Nonzero only in a point of an earlier version, which took a point at
  // the start of every packed netmail (the number of its *.MSG); written 0.
  int32_t netmail_number = 0;
  std::vector<msgbase::BaseMark> marks;
};

// Whether the point was taken in packet `name` as it stands (`stamp`), at a
// position inside it.
bool NamesPacket(const ResumePoint& point, const std::string& name,
                 const platform::FileStamp& stamp);

// RESUME.QSP, open for the packet being tossed.
class ResumeFile {
 public:
  // The newest whole point in RESUME.QSP; none when the file is missing or
  // holds no whole point. `found` tells whether the file had any bytes.
  static std::optional<ResumePoint> Read(bool* found = nullptr);

  enum class Start { kKeep, kEmpty };
  // Opens RESUME.QSP (created when missing); kEmpty cuts it to nothing, so
  // no point or mark of an earlier packet stays in it.
  void Open(Start start);
  // Writes `point` with the next generation into the slot not holding the
  // newest one, in one write; its marks start empty. The generation is set.
  void WritePoint(ResumePoint& point);
  // Adds a base mark to the newest point, buffered until the first base
  // write reaches the system (see file()). False when the point
  // has no room left.
  bool AddMark(ResumePoint& point, const msgbase::BaseMark& mark);
  void Close();
  // The file itself: the bases are ordered after it while a packet is tossed.
  platform::BinaryFile& file() { return file_; }

 private:
  platform::BinaryFile file_;
};

std::string EncodePoint(const ResumePoint& point);         // one slot
std::optional<ResumePoint> DecodePoint(const char* slot);  // none when torn

}  // namespace quasp::toss
