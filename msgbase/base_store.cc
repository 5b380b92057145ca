#include "msgbase/base_store.h"

#include "config/area_table.h"
#include "frame/numbers.h"
#include "frame/text.h"

namespace quasp::msgbase {

void Attributes::MarkEchoSent() {
  echo_pending_export = false;
  kill_sent = crash = file_attach = file_request = receipt_request = false;
  other_net_flags = 0;
  sent = true;
}

void Attributes::MarkNetSent() {
  net_pending_export = false;
  sent = true;
}

namespace {

// The one store of the run until the node object owns it; start-up sets it.
BaseStore* store = nullptr;

}  // namespace

BaseStore& Store() { return *store; }

BaseStore* SetStore(BaseStore* s) {
  BaseStore* const before = store;
  store = s;
  return before;
}

std::string BaseLabel(int area_index) {
  const config::AreaRecord& area = config::Areas().area(area_index);
  return frame::RightTrim(area.AreaTag) + ", base #" + frame::IntText(area.BaseNumber);
}

}  // namespace quasp::msgbase
