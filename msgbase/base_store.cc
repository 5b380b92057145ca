/*
 * Updates a message's flags in memory after sending, leaving the header write to the caller, and
 * builds an area's label from its table record.
 */
#include "msgbase/base_store.h"

#include "config/area_table.h"
#include "frame/numbers.h"
#include "frame/text.h"

namespace quasp::msgbase {

void Attributes::MarkEchoSent() {
  echo_pending_export = false;
  kill_sent = crash = file_attach = file_request = receipt_request = false;
  // Delivery flags without a name go too.
  other_net_flags = 0;
  sent = true;
}

void Attributes::MarkNetSent() {
  net_pending_export = false;
  sent = true;
}

std::string BaseLabel(const config::AreaTable& table, int area_index) {
  const config::AreaRecord& area = table.area(area_index);
  return area.AreaTag + ", base #" + frame::IntText(area.BaseNumber);
}

}  // namespace quasp::msgbase
