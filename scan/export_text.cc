/*
 * Turns a stored message text into the text that leaves the node, for echomail and for netmail.
 * For echomail, TextLines cuts the text into pieces, EchoTextParts holds the strings an area's
 * messages share, and AppendEchoText joins the two. Pieces numbered 0 are copied whole, while
 * numbered ones are looked at again, to be dropped, replaced, escaped or copied. Pieces are views,
 * so the source text or lines must stay alive and unchanged until the text is built. Netmail skips
 * all this and only has bytes removed from its lines.
 */
#include "scan/export_text.h"

#include <cstring>

#include "frame/program.h"
#include "frame/text.h"
#include "scan/seen_by.h"

namespace quasp::scan {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kMsgidLine = "\x01MSGID: ";
constexpr std::string_view kPathLine = "\x01PATH: ";
constexpr std::string_view kOriginStart = " * Origin: ";
constexpr std::string_view kAreaLine = "AREA:";
constexpr std::string_view kSeenByLine = "SEEN-BY: ";
constexpr char kSoftReturn = '\x8D';

bool StartsWith(std::string_view text, std::string_view prefix) {
  // The size is compared first, so memcmp never reads past the end of a short line.
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsTearLine(std::string_view line) {
  // "---" and "--- x" are tear lines; "---x" and "----" are not.
  return line.size() >= 3 && line[0] == '-' && line[1] == '-' && line[2] == '-' &&
         (line.size() == 3 || line[3] == ' ');
}

std::string Kludge(std::string_view text) { return "\x01" + std::string(text) + kCr; }

// A line that another tosser would take for its own and that goes out
// escaped.
bool NeedsEscape(std::string_view line) {
  if (line.empty()) return false;
  // These prefixes must stay the same as those in AppendEscaped: AppendEchoText copies a line
  // unchanged when this returns false, so a prefix known only there would never be escaped.
  switch (line[0]) {
    case 'A':
      return StartsWith(line, kAreaLine);
    case '\x01':
      return StartsWith(line, kMsgidLine) || StartsWith(line, kPathLine);
    case 'S':
      return StartsWith(line, kSeenByLine);
    default:
      return false;
  }
}

// A line with soft returns already removed, escaped as it goes out.
void AppendEscaped(std::string_view line, std::string* out) {
  if (StartsWith(line, kAreaLine)) {
    out->push_back('.');
    out->append(line);
  } else if (StartsWith(line, kMsgidLine) || StartsWith(line, kPathLine)) {
    // The '@' takes the place of the 0x01 byte, so the line no longer starts as a control line but
    // keeps its length.
    out->push_back('@');
    out->append(line.substr(1));
  } else if (StartsWith(line, kSeenByLine)) {
    out->append("SEEN+BY: ");
    out->append(line.substr(kSeenByLine.size()));
  } else {
    out->append(line);
  }
  out->push_back(kCr);
}

// The end of the line that begins at `pos`, and where the next one begins.
// A CR ends the line unless an LF stands right before it; an LF right after
// the ending CR belongs to the line break.
size_t LineEnd(std::string_view text, size_t pos, size_t* next) {
  // In "one\n\rtwo\r" the CR at 4 follows an LF, so the search goes on from 5 and the line ends at
  // 8, with the next one at 9.
  while (pos < text.size()) {
    const char* found =
        static_cast<const char*>(std::memchr(text.data() + pos, kCr, text.size() - pos));
    if (found == nullptr) break;
    const size_t cr = static_cast<size_t>(found - text.data());
    // The look back is into the whole text, not just the line: in "a\r\n\rb" the second line
    // begins at 3 with a CR, and the LF of the line break before it keeps that CR in the line.
    if (cr >= 1 && text[cr - 1] == kLf) {
      pos = cr + 1;
      continue;
    }
    *next = cr + 1 < text.size() && text[cr + 1] == kLf ? cr + 2 : cr + 1;
    return cr;
  }
  *next = text.size();
  // With `next` at the size, the callers' loops find fewer than two bytes left and stop.
  return text.size();
}

// Appends text[from, to) without its NUL bytes.
void AppendWithoutNul(std::string* line, std::string_view text, size_t from, size_t to) {
  // Copies the stretches between NULs. When none is left, `end` is `to` and `from` moves past it,
  // which ends the loop.
  while (from < to) {
    const char* nul = static_cast<const char*>(std::memchr(text.data() + from, '\0', to - from));
    const size_t end = nul == nullptr ? to : static_cast<size_t>(nul - text.data());
    line->append(text.data() + from, end - from);
    from = end + 1;
  }
}

}  // namespace

// Decides whether a line stands alone with its number or joins the run of plain lines before it.
// Lines must come in text order, as the first MSGID, the last origin and the last tear are noted
// on the way.
void TextLines::Add(std::string_view line, size_t number, bool in_text, size_t pos) {
  bool special = false;
  if (!line.empty()) {
    switch (line[0]) {
      case '\x01':
        if (StartsWith(line, kMsgidLine)) {
          special = true;
          // Zero means none seen yet, as numbers start at 1, so the first MSGID line wins. The
          // origin and tear numbers are overwritten each time, so there the last one wins.
          if (first_msgid_ == 0) first_msgid_ = number;
        } else {
          special = StartsWith(line, kPathLine);
        }
        break;
      case ' ':
        if (StartsWith(line, kOriginStart)) {
          special = true;
          last_origin_ = number;
        }
        break;
      case '-':
        if (IsTearLine(line)) {
          special = true;
          last_tear_ = number;
        }
        break;
      case 'A':
        special = StartsWith(line, kAreaLine);
        break;
      case 'S':
        special = StartsWith(line, kSeenByLine);
        break;
      default:
        break;
    }
  }
  // The flag covers the whole text, so a text without soft returns is not searched again line by
  // line.
  if (!special && soft_return_ && !line.empty()) {
    special = std::memchr(line.data(), kSoftReturn, line.size()) != nullptr;
  }
  if (special) {
    pieces_.push_back({line, number});
    run_open_ = false;
  } else if (in_text && run_open_ && pos == run_end_ + 1 && text_[run_end_] == kCr) {
    // The line begins right after the CR that ended the run, so one view can span both. For
    // "one\rtwo\r" the run ends at 3, the next line begins at 4, and the joined view has 3 + 1 + 3
    // = 7 bytes. After a CR LF the line begins two bytes on and starts a new piece.
    Piece& run = pieces_.back();
    run.bytes = std::string_view(run.bytes.data(), run.bytes.size() + 1 + line.size());
    run_end_ = pos + line.size();
  } else {
    pieces_.push_back({line, 0});
    // A line from outside the text has no neighbour there, so nothing may be joined to it.
    run_open_ = in_text;
    run_end_ = pos + line.size();
  }
}

void TextLines::Split(std::string_view text) {
  text_ = text;
  pieces_.clear();
  stripped_.clear();
  run_open_ = false;
  first_msgid_ = last_origin_ = last_tear_ = 0;
  // An empty text may have no bytes at all behind it.
  soft_return_ = !text.empty() && std::memchr(text.data(), kSoftReturn, text.size()) != nullptr;
  // The next NUL from the current line on (the size when none): most texts
  // hold one at most, the closing NUL, so lines before it are views as they are.
  const auto nul_from = [text](size_t from) {
    if (from >= text.size()) return text.size();
    const void* nul = std::memchr(text.data() + from, '\0', text.size() - from);
    return nul == nullptr ? text.size()
                          : static_cast<size_t>(static_cast<const char*>(nul) - text.data());
  };
  size_t nul = nul_from(0);
  // Lines without their NULs take no more room than the text: reserved
  // whole, the room never moves under the views.
  if (nul < text.size()) stripped_.reserve(text.size());
  size_t pos = 0;
  size_t number = 0;
  // `next` is never beyond the size, so this unsigned subtraction cannot wrap.
  while (text.size() - pos >= 2) {
    size_t next = 0;
    const size_t end = LineEnd(text, pos, &next);
    ++number;
    // `nul` is the first NUL at or after `pos`, so being before `end` means it lies in this line.
    if (nul < end) {
      const size_t at = stripped_.size();
      AppendWithoutNul(&stripped_, text, pos, end);
      Add(std::string_view(stripped_.data() + at, stripped_.size() - at), number, false, pos);
      nul = next < text.size() ? nul_from(next) : text.size();
    } else {
      Add(text.substr(pos, end - pos), number, true, pos);
      if (nul < next) nul = next < text.size() ? nul_from(next) : text.size();
    }
    pos = next;
  }
}

void TextLines::Assign(const std::vector<std::string>& lines) {
  text_ = {};
  pieces_.clear();
  stripped_.clear();
  run_open_ = false;
  first_msgid_ = last_origin_ = last_tear_ = 0;
  soft_return_ = false;
  for (const std::string& line : lines) {
    // Set for the message as a whole, since AppendEchoText looks for soft returns in a line only
    // when this is true.
    soft_return_ = soft_return_ || line.find(kSoftReturn) != std::string::npos;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    Add(lines[i], i + 1, false, 0);
    // Every line a piece of its own, as if it were special.
    if (pieces_.back().number == 0) pieces_.back().number = i + 1;
  }
}

std::vector<std::string> ReadTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // Must keep the same loop condition and LineEnd rules as TextLines::Split, or the two would
  // number and cut lines differently.
  while (text.size() - pos >= 2) {
    size_t next = 0;
    const size_t end = LineEnd(text, pos, &next);
    std::string line;
    AppendWithoutNul(&line, text, pos, end);
    lines.push_back(std::move(line));
    pos = next;
  }
  return lines;
}

std::string OriginAddressOf(std::string_view msgid_address) {
  // Without an '@' find gives npos, and substr then returns the whole address.
  return std::string(msgid_address.substr(0, msgid_address.find('@')));
}

std::string DomainOf(std::string_view msgid_address) {
  const size_t at = msgid_address.find('@');
  return at == std::string_view::npos ? std::string() : std::string(msgid_address.substr(at + 1));
}

std::string TidText(std::string_view program_name) {
  return "TID: " + std::string(program_name) + " " + frame::kVersion + ":" + frame::kBuild;
}

EchoTextParts::EchoTextParts(const EchoTextParams& params) {
  const std::string origin_address = OriginAddressOf(params.msgid_address);
  const std::string domain = DomainOf(params.msgid_address);
  // Ends in the space before the serial, so AppendEchoText only adds the serial and a CR.
  head = "AREA:" + params.tag + kCr + std::string(kMsgidLine) + params.msgid_address + " ";
  use_imsgid = params.use_imsgid;
  // With a domain this gives "@fidonet#2:280/5555.0>", without one "@2:280/5555.0>".
  imsgid_domain = "@" + (domain.empty() ? "" : domain + "#") + origin_address + ">" + kCr;
  tid_line = Kludge(TidText(params.program_name));
  // Has two spaces before the bracket, one from each part, and no CR, because it is compared with
  // a line that has none.
  empty_origin = std::string(kOriginStart) + " (" + origin_address + ")";
  // The fixed-width setting's padding is not part of the text.
  const std::string text = frame::RightTrim(params.origin_text);
  // Text and address share 62 characters: the 12 of "2:280/5555.0" leave 50 for the text. The test
  // keeps the subtraction from wrapping when the address is longer.
  const size_t room = origin_address.size() < 62 ? 62 - origin_address.size() : 0;
  filled_origin =
      std::string(kOriginStart) + text.substr(0, room) + " (" + origin_address + ")" + kCr;
  const std::string tear = frame::RightTrim(params.tear_text);
  // A lone "." asks for a bare "---". A blank setting leaves tear_line empty, which AppendEchoText
  // takes as "keep the message's own tear".
  if (!tear.empty()) tear_line = (tear == "." ? std::string("---") : "--- " + tear) + kCr;
  tail = SeenByText(params.uplink_net, params.uplink_node, params.local_net, params.local_node) +
         kCr + std::string(kPathLine) + std::to_string(params.local_net) + "/" +
         std::to_string(params.local_node) + kCr;
}

void AppendEchoText(const TextLines& text, const EchoTextParts& parts, std::string_view serial,
                    bool is_private, std::string* out) {
  const std::vector<TextLines::Piece>& pieces = text.pieces();
  size_t size = out->size() + parts.head.size() + parts.tid_line.size() + parts.tail.size() + 64;
  for (const TextLines::Piece& piece : pieces) size += piece.bytes.size() + 1;
  // Only an estimate: a filled origin or a new tear may need more, and the string then grows as
  // usual.
  out->reserve(size);
  out->append(parts.head);
  out->append(serial);
  out->push_back(kCr);
  if (parts.use_imsgid) {
    out->append("\x01IMSGID: <QspMr");
    out->append(serial);
    out->append(parts.imsgid_domain);
  }
  if (is_private)
    out->append(
        "\x01"
        "FLAGS PVT\r");
  out->append(parts.tid_line);

  // Lives outside the loop body because `line` may be a view into it until the line has been
  // appended.
  std::string unsoftened;
  for (const TextLines::Piece& piece : pieces) {
    const std::string_view raw = piece.bytes;
    const size_t number = piece.number;
    // The test for 0 matters: in a text without a MSGID first_msgid() is 0, the same as the number
    // of plain pieces, and all of those would be dropped.
    if (number == text.first_msgid() && number != 0) continue;  // replaced by the MSGID above
    const bool soft = number != 0 && text.has_soft_return() && !raw.empty() &&
                      std::memchr(raw.data(), kSoftReturn, raw.size()) != nullptr;
    // Most lines go out as they are: copied straight.
    if (number == 0 || (number != text.last_origin() && number != text.last_tear() && !soft &&
                        !NeedsEscape(raw))) {
      // A run holds the CRs between its lines but not the one after its last line, which is added
      // here. A last line that had no CR gets one too.
      out->append(raw);
      out->push_back(kCr);
      continue;
    }
    std::string_view line = raw;
    if (soft) {
      // Removed before the comparisons below, so an origin, tear or reserved line is recognised by
      // the bytes that would really go out.
      unsoftened = frame::StripSoftReturns(raw);
      line = unsoftened;
    }
    // An origin with text, or with another address, differs from empty_origin and is copied as it
    // is.
    if (number == text.last_origin() && line == parts.empty_origin) {
      out->append(parts.filled_origin);
    } else if (number == text.last_tear() && !parts.tear_line.empty()) {
      out->append(parts.tear_line);
    } else {
      AppendEscaped(line, out);
    }
  }
  out->append(parts.tail);
}

std::string BuildEchoText(const std::vector<std::string>& lines, const EchoTextParams& params) {
  TextLines text;
  text.Assign(lines);
  std::string out;
  AppendEchoText(text, EchoTextParts(params), params.serial, params.is_private, &out);
  return out;
}

std::string BuildNetmailText(const std::vector<std::string>& lines, std::string_view program_name) {
  std::string out = Kludge(TidText(program_name));
  for (const std::string& line : lines) {
    // Nothing is escaped or dropped here: a MSGID line goes out with its 0x01 byte.
    out += frame::StripLineFeeds(frame::StripSoftReturns(line)) + kCr;
  }
  // Part of the result here, while for echomail the caller adds the closing NUL.
  out.push_back('\0');
  return out;
}

}  // namespace quasp::scan
