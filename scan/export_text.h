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

// The same lines as views, kept from message to message so that splitting a
// text allocates nothing once the room is there.
class TextLines {
 public:
  // The lines of `text`: views into `text` itself (which must outlive them)
  // or, for a line that held NUL bytes, into room of this object's.
  void Split(std::string_view text);
  // Views of lines already split (which must outlive them).
  void Assign(const std::vector<std::string>& lines);
  const std::vector<std::string_view>& lines() const { return lines_; }
  // Whether any line may hold a soft return (0x8D).
  bool has_soft_return() const { return soft_return_; }
  // Whether `line` is a view into the text split (not into room of its own).
  bool InText(std::string_view line) const {
    return !text_.empty() && line.data() >= text_.data() &&
           line.data() + line.size() <= text_.data() + text_.size();
  }

 private:
  std::string_view text_;  // the text split; empty after Assign
  std::vector<std::string_view> lines_;
  std::string stripped_;
  bool soft_return_ = false;
};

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

// What the echomail texts of one area share, made once for the area from its
// parameters (all but the serial and the privacy, which are per message).
struct EchoTextParts {
  explicit EchoTextParts(const EchoTextParams& params);
  std::string head;           // the AREA line and the MSGID line up to its serial
  bool use_imsgid = false;
  std::string imsgid_domain;  // the IMSGID line after its serial, CR included
  std::string tid_line;
  std::string empty_origin;   // the origin line that is filled in ...
  std::string filled_origin;  // ... and what it becomes, CR included
  std::string tear_line;      // the last tear line's replacement (empty: kept)
  std::string tail;           // SEEN-BY and PATH lines
};

// BuildEchoText for message after message: the text is appended to `out`.
void AppendEchoText(const TextLines& lines, const EchoTextParts& parts, std::string_view serial,
                    bool is_private, std::string* out);

// The text of an exported netmail file after its header: the TID line, then
// every line without 0x8D and LF bytes and ended by CR, then the closing NUL.
std::string BuildNetmailText(const std::vector<std::string>& lines,
                             std::string_view program_name);

// "TID: " + program name + " v1.01:1903".
std::string TidText(std::string_view program_name);

}  // namespace quasp::scan
