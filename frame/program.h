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

// Exit status of a run. 0: all done; 1: failure (the error handler and the
// aborts); 2: the run completed but left input for the sysop to look at (a
// bundle or packet kept as .BAD, an unpacker that failed, outbound packets
// the archiver could not pack, echomail held for want of an UPLINK).
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitLeftForSysop = 2;

}  // namespace quasp::frame
