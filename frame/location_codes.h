// Location codes. Every step stores a code with platform::Step() before it
// runs, so the error handler can say which step failed. A code has four
// digits: the first two name the module, the last two number the steps within
// it in the order they run. Codes are never reused; a new step takes the next
// free number of its module.
//
//   10 main and start-up       11 dispatch            12 console and log
//   13 error handler           14 file helpers        21 QUASP.CFG compile/load
//   22 node addresses          23 area table          31 message base
//   32 status box              41 FIX                 42 PACK
//   43 LINK/LINKALL            44 ORPHAN              45 GoldED area file
//   51 packet format           52 packet tossing      53 duplicate database
//   54 toss run                55 netmail import      56 message text buffer
//   57 area lookup/creation    58 stored message files
//   61 scan run                62 message export      63 outbound packets
//   64 bundling                65 run-state files     66 statistics report
//   67 Binkley-style outbound  68 netmail packets
#pragma once

#include "platform/error.h"

namespace quasp::frame {

using platform::Step;

// Sets a location code for the steps of a function and gives the caller's
// code back when the function returns, so a later failure in the caller's
// step is never reported under a code left over from a callee. Every
// function that sets a code does it through one of these.
class StepScope {
 public:
  // Only saves the caller's code, for a function whose first step is set
  // later with Next.
  StepScope() : saved_(platform::CurrentStep()) {}
  explicit StepScope(int code) : saved_(platform::CurrentStep()) { platform::Step(code); }
  ~StepScope() { platform::Step(saved_); }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  void Next(int code) { platform::Step(code); }

 private:
  int saved_;
};

}  // namespace quasp::frame
