// The program's name and version, as every title and control line shows them.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::frame {

inline constexpr const char* kVersion = "v1.01";
inline constexpr const char* kBuild = "1903";

// "Quasp-Mirl", or "Quasp-Mirl/386" in the 386 build.
inline std::string ProgramName() {
#ifdef QUASP_386
  return "Quasp-Mirl/386";
#else
  return "Quasp-Mirl";
#endif
}

// The message identifier serial: seeded once at start-up with the DOS packed
// date and time of the run's start; each identifier takes the next number.
void SeedMessageIdSerial(uint32_t start);
uint32_t NextMessageIdSerial();

}  // namespace quasp::frame
