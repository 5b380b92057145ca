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

// The lines of a stored text as the echomail export needs them, kept from
// message to message so that splitting a text allocates nothing once the
// room is there. Lines that may need more than a copy (a MSGID, PATH,
// SEEN-BY, AREA:, origin or tear line, or one with a soft return) are pieces
// of their own, with their line number; runs of other lines that stand one
// CR apart in the text are one piece, CRs and all.
class TextLines {
 public:
  struct Piece {
    std::string_view bytes;  // into the text, or into room of this object's
    size_t number = 0;       // the line's number (from 1); 0 for plain lines
  };
  // The lines of `text` (which must outlive the pieces), by the rules of
  // ReadTextLines.
  void Split(std::string_view text);
  // Lines already split (which must outlive the pieces), each a piece.
  void Assign(const std::vector<std::string>& lines);

  const std::vector<Piece>& pieces() const { return pieces_; }
  bool has_soft_return() const { return soft_return_; }
  // Line numbers (0 for none): the first MSGID line, the last origin line
  // and the last tear line.
  size_t first_msgid() const { return first_msgid_; }
  size_t last_origin() const { return last_origin_; }
  size_t last_tear() const { return last_tear_; }

 private:
  // Files the line as a piece; `in_text` when it is a view into the text
  // beginning at `pos`.
  void Add(std::string_view line, size_t number, bool in_text, size_t pos);

  std::string_view text_;
  std::vector<Piece> pieces_;
  std::string stripped_;
  bool soft_return_ = false;
  bool run_open_ = false;  // the last piece is a run in the text ...
  size_t run_end_ = 0;     // ... that ends here
  size_t first_msgid_ = 0, last_origin_ = 0, last_tear_ = 0;
};

// What the echomail text needs besides the lines.
struct EchoTextParams {
  std::string tag;            // right-trimmed
  std::string msgid_address;  // node address entry, "@domain" included
  std::string serial;         // eight lower-case hexadecimal digits
  bool use_imsgid = false;
  bool is_private = false;
  std::string origin_text;  // area origin, else the global one (padding allowed)
  std::string tear_text;    // area tear (padding allowed); blank keeps the tear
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
  std::string head;  // the AREA line and the MSGID line up to its serial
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
std::string BuildNetmailText(const std::vector<std::string>& lines, std::string_view program_name);

// "TID: " + program name + " v1.01:1903".
std::string TidText(std::string_view program_name);

}  // namespace quasp::scan
