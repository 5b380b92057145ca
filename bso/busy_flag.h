// The busy flag (nnnnffff.bsy) that keeps two programs from changing one
// node's outbound files at once: created exclusively, removed when done.
// A flag older than the busy age, or one a quasp run left that no longer
// runs, was left behind by a program that stopped, and is taken over.
#pragma once

#include <cstdint>
#include <string>

namespace quasp::bso {

class BusyFlag {
 public:
  // Tries to take the flag of the node whose files are `stem` (see
  // NodeStem); its directory must exist. held() says whether it was taken.
  BusyFlag(std::string stem, int32_t max_age_minutes);
  ~BusyFlag();  // removes the flag when held
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  bool held() const { return held_; }
  // The flag's path, for the log.
  const std::string& name() const { return name_; }

 private:
  bool TryCreate();
  std::string name_;
  bool held_ = false;
};

// Removes the busy flags in OUTBOUND, its zone directories and their point
// directories that runs of this program left when they were killed (their
// process is gone), so no mailer waits on them.
void RemoveLeftFlags(const std::string& outbound_directory);

}  // namespace quasp::bso
