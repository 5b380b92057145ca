// What the appends of a run keep between messages: the watcher of the
// bases' first appends, and the claims of a resumed toss.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "msgbase/base_store.h"

namespace quasp::ezycom {

struct Claims {
  int32_t next = 0;       // the first record not yet looked at, from 1
  uint64_t text_end = 0;  // where the last claimed text ended
  bool open = true;       // still comparing
  // Once the claims end: where text the interrupted run wrote without its
  // header may lie (the next such text would start at `orphan_at`), up to
  // `orphan_end`, and whether that stretch runs to the end of the file.
  uint64_t orphan_at = 0, orphan_end = 0;
  bool orphan_tail = false;
};

struct AppendState {
  std::function<void(const msgbase::BaseMark&)> watcher;
  std::vector<bool> announced;
  std::map<int, Claims> claims;
  std::string whole;  // a message as it is compared, reused
};

}  // namespace quasp::ezycom
