#include "frame/program.h"

namespace quasp::frame {
namespace {

uint32_t message_id_serial = 0;

}  // namespace

void SeedMessageIdSerial(uint32_t start) { message_id_serial = start; }
uint32_t NextMessageIdSerial() { return message_id_serial++; }

}  // namespace quasp::frame
