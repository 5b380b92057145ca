// The text of an exported message: the message's own lines as the base holds
// them, and the text that goes out, with the area line, the control lines,
// the rewritten tear and origin lines, the escaped lines, SEEN-BY and PATH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quasp::scan {

// The lines of a stored text (its TextLength bytes). A new line is begun only
// while at least two bytes are unread, so a single last byte (the closing NUL
// some writers count) is never read. A line ends at CR, except a CR right
// after a LF, which stays in the line; a LF right after the ending CR belongs
// to the line break; the end of the text ends a line too. NUL bytes are
// dropped; every other byte, a lone LF included, stays.
std::vector<std::string> ReadTextLines(std::string_view text);

// What the echomail text needs besides the lines.
struct EchoTextParams {
  std::string tag;             // right-trimmed
  std::string msgid_address;   // node address entry, "@domain" included
  std::string serial;          // eight lower-case hexadecimal digits
  bool use_imsgid = false;
  bool is_private = false;
  std::string origin_text;     // area origin, else the global one (padding allowed)
  std::string tear_text;       // area tear (padding allowed); blank keeps the tear
  std::string program_name;
  int16_t uplink_net = 0, uplink_node = 0;
  int16_t local_net = 0, local_node = 0;
};

// The part of msgid_address before "@", and the part after it ("" if none).
std::string OriginAddressOf(std::string_view msgid_address);
std::string DomainOf(std::string_view msgid_address);

// The text of the packed message, from the AREA line to the CR of the PATH
// line (the closing NUL is the caller's). The message's first MSGID line is
// dropped, an empty last origin line is filled, the last tear line replaced,
// and lines a tosser would take for the program's own (AREA:, MSGID, PATH,
// SEEN-BY) are escaped.
std::string BuildEchoText(const std::vector<std::string>& lines, const EchoTextParams& params);

// The text of an exported netmail file after its header: the TID line, then
// every line without 0x8D and LF bytes and ended by CR, then the closing NUL.
std::string BuildNetmailText(const std::vector<std::string>& lines,
                             std::string_view program_name);

// "TID: " + program name + " v1.01:1903".
std::string TidText(std::string_view program_name);

}  // namespace quasp::scan
