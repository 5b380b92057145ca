// The swap around external programs. On Linux the memory it frees is small,
// but the file is a documented one and is written and read exactly as laid
// out; the tables really are released and re-created, so nothing may rely on
// them while the external program runs.
#include "external/swap.h"

#include <algorithm>
#include <string>

#include "frame/console.h"
#include "frame/location_codes.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quasp::external {

using frame::Step;
using platform::BinaryFile;

void SwapOut(Swappable& tables) {
  frame::StepScope step(5420);
  const int64_t memory_before_swap = platform::FreeMemory();
  frame::ShowText("\xFE Swapping ... ", 15);

  step.Next(5421);
  BinaryFile out(kSwapFileName, BinaryFile::Mode::kCreate);
  tables.WriteTables(out);
  out.Close();

  step.Next(5422);
  tables.ReleaseTables();
  int64_t now = platform::FreeMemory();
  // Free memory moves with everything else the system runs; what the swap
  // gave back is never less than nothing.
  frame::ShowLine(std::to_string(std::max<int64_t>(0, now - memory_before_swap)) +
                      " bytes swapped; " + std::to_string(now) + " bytes available in shell.",
                  15);
}

void SwapIn(Swappable& tables) {
  frame::StepScope step(5423);
  step.Next(5424);
  BinaryFile in(kSwapFileName, BinaryFile::Mode::kRead);
  tables.ReadTables(in);
  in.Close();
  step.Next(5425);
  platform::DeleteFile(kSwapFileName);
}

}  // namespace quasp::external
