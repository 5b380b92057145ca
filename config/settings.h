// The working settings of QUASP.CFG, as the node holds them once start-up has
// loaded the compiled configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/outbound_style.h"
#include "fido/address.h"
#include "frame/console.h"

namespace quasp::config {

// Every text holds its value without the padding of its field in QUASP.QSP
// (the encoder pads); users never trim.
struct Settings {
  // Directories: empty or ending in "\" (upper case).
  std::string system, temp, inbound, outbound, netmail, msgbase;
  std::string lastcomb;  // path form, MSGBASE when not set
  std::string golded_config;
  std::string area_file, area_desc;
  std::string unpack, pack;     // command lines
  std::string run_before_toss;  // command line
  std::string rescan;           // upper case
  std::string origin;           // at most 60
  std::string tear;             // at most 20
  frame::OutputMethod screen = frame::kDirect;
  int16_t msgs_to_keep = 200;
  int16_t dupe_records = 1000;
  int16_t max_areas = 999;
  int32_t max_msg_size = 32767;
  bool use_imsgid = false;
  bool use_area_kludge = false;
  // EXTERNALTIMEOUT: seconds an external program may run before it is
  // stopped; 0 for no limit.
  int32_t external_timeout = 600;
  // OUTBOUNDSTYLE, ROUTE, BUSYAGE.
  OutboundSettings outbound_style;
  // "|" then each PERSONAL name followed by "|": "|JOHN SMITH|J SMITH|".
  std::string personal_names = "|";
};

}  // namespace quasp::config
