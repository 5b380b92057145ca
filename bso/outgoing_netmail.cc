/*
 * Turns a stored netmail file into a message ready for a packet. WaitsToBeSent selects by the
 * attribute alone, ReadOutgoing splits the file into header and text and completes both addresses,
 * and PackedFrom copies what may travel. Net and node come from the stored header; zones and
 * points come from kludge lines in the text, with the main zone and point 0 as defaults.
 */
#include "bso/outgoing_netmail.h"

#include <cstdlib>
#include <string_view>

#include "frame/fixed_fields.h"
#include "frame/location_codes.h"
#include "platform/binary_file.h"
#include "platform/coding.h"

namespace quasp::bso {
namespace {

constexpr uint16_t kReceiptBits = 0x1000 | 0x2000 | 0x4000;  // RRQ, IRR, audit
// PackedFrom masks with these bits: a message stored as private, local and hold travels as private
// only.
constexpr uint16_t kTravellingBits = fido::kMsgPrivate | fido::kMsgCrash | kReceiptBits;

// The text after "\x01" + `kludge` + " " up to its CR, if the text has it.
std::optional<std::string> KludgeValue(std::string_view text, std::string_view kludge) {
  const std::string mark = "\x01" + std::string(kludge) + " ";
  size_t at = 0;
  while ((at = text.find(mark, at)) != std::string_view::npos) {
    // A kludge counts only at the start of a line; the same bytes in mid-line are passed over and
    // the search goes on.
    if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') {
      const size_t start = at + mark.size();
      const size_t end = text.find('\r', start);
      // Without a closing CR the value runs to the end of the text.
      return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
    }
    at += mark.size();
  }
  return std::nullopt;
}

// atoi gives 0 when the text does not start with a number, so such a TOPT or FMPT line means point
// 0.
int16_t Number(const std::string& text) { return static_cast<int16_t>(std::atoi(text.c_str())); }

}  // namespace

bool WaitsToBeSent(uint16_t attribute) {
  return (attribute & fido::kMsgLocal) != 0 && (attribute & fido::kMsgSent) == 0 &&
         (attribute & fido::kMsgFileAttached) == 0;
}

OutgoingNetmail ReadOutgoing(const std::string& netmail_dir, const std::string& name,
                             int16_t main_zone) {
  frame::StepScope step(6801);
  platform::BinaryFile file(netmail_dir + name, platform::BinaryFile::Mode::kReadRegular);
  const std::string bytes = file.ReadString(file.Length());
  file.Close();
  OutgoingNetmail message;
  message.name = name;
  // A file shorter than its header reads as if filled with NULs.
  std::string header = bytes.substr(0, fido::kStoredHeaderSize);
  header.resize(fido::kStoredHeaderSize, '\0');
  message.header = fido::DecodeStoredHeader(platform::FixedSpan<fido::kStoredHeaderSize>(header));
  const std::string body = bytes.size() > fido::kStoredHeaderSize
                               ? bytes.substr(fido::kStoredHeaderSize)
                               : std::string();
  // Without a NUL in the body, find gives npos and the whole body is kept.
  message.text = body.substr(0, body.find('\0'));

  const fido::StoredMessageHeader& h = message.header;
  message.from = {main_zone, h.orig_net, h.orig_node, 0, ""};
  message.to = {main_zone, h.dest_net, h.dest_node, 0, ""};
  if (const std::optional<std::string> intl = KludgeValue(message.text, "INTL")) {
    // "INTL zone:net/node zone:net/node", destination first.
    const size_t blank = intl->find(' ');
    // With main_zone 2, "INTL 1:123/9 2:280/5555" sets to.zone to 1 and leaves from.zone at 2; net
    // and node stay as the header has them. Without a blank the whole value is the destination.
    const fido::Address to = fido::ParseAddress(intl->substr(0, blank));
    if (to.zone != 0) message.to.zone = to.zone;
    if (blank != std::string::npos) {
      const fido::Address from = fido::ParseAddress(intl->substr(blank + 1));
      if (from.zone != 0) message.from.zone = from.zone;
    }
  }
  // Read apart from INTL, so a point is found even when no zones are given.
  if (const auto topt = KludgeValue(message.text, "TOPT")) message.to.point = Number(*topt);
  if (const auto fmpt = KludgeValue(message.text, "FMPT")) message.from.point = Number(*fmpt);
  return message;
}

// The packed header is given net and node only; zones and points travel in the kludge lines, which
// stay in the text.
fido::PackedMessage PackedFrom(const OutgoingNetmail& message) {
  const fido::StoredMessageHeader& h = message.header;
  fido::PackedMessage packed;
  packed.header.orig_node = h.orig_node;
  packed.header.dest_node = h.dest_node;
  packed.header.orig_net = h.orig_net;
  packed.header.dest_net = h.dest_net;
  packed.header.attribute = h.attribute & kTravellingBits;
  packed.header.cost = h.cost;
  packed.header.date = h.date;  // the raw 20 bytes, as the reader wrote them
  packed.to = frame::NulTrim(h.to_name);
  packed.from = frame::NulTrim(h.from_name);
  packed.subject = frame::NulTrim(h.subject);
  packed.text = message.text;
  return packed;
}

fido::PacketHeader NetmailPacketHeader(const fido::Address& from, const fido::Address& to,
                                       const platform::LocalTime& now) {
  return fido::NewPacketHeader(from, to, now);
}

}  // namespace quasp::bso
