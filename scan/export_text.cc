#include "scan/export_text.h"

#include <cstring>

#include "frame/helpers.h"
#include "frame/program.h"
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
  return text.substr(0, prefix.size()) == prefix;
}

bool IsTearLine(std::string_view line) { return line == "---" || StartsWith(line, "--- "); }

std::string Kludge(std::string_view text) {
  return "\x01" + std::string(text) + kCr;
}

// Line numbers (from 1, 0 for none) of pass one.
struct Landmarks {
  size_t first_msgid = 0;
  size_t last_origin = 0;
  size_t last_tear = 0;
};

Landmarks FindLandmarks(const std::vector<std::string>& lines) {
  Landmarks marks;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t number = i + 1;
    if (marks.first_msgid == 0 && StartsWith(lines[i], kMsgidLine)) marks.first_msgid = number;
    if (StartsWith(lines[i], kOriginStart)) marks.last_origin = number;
    if (IsTearLine(lines[i])) marks.last_tear = number;
  }
  return marks;
}

// One line of pass two, CR already appended and soft returns removed.
// A line that another tosser would take for its own and that goes out
// escaped.
bool NeedsEscape(std::string_view line) {
  return StartsWith(line, kAreaLine) || StartsWith(line, kMsgidLine) ||
         StartsWith(line, kPathLine) || StartsWith(line, kSeenByLine);
}

std::string RewriteLine(std::string line, size_t number, const Landmarks& marks,
                        const EchoTextParams& params, const std::string& origin_address,
                        const std::string& tear) {
  if (number == marks.last_origin &&
      line == std::string(kOriginStart) + " (" + origin_address + ")" + kCr) {
    // The fixed-width setting's padding is not part of the text.
    std::string text = frame::RightTrim(params.origin_text);
    const size_t room = origin_address.size() < 62 ? 62 - origin_address.size() : 0;
    line = std::string(kOriginStart) + text.substr(0, room) + " (" + origin_address + ")" + kCr;
  }
  if (number == marks.last_tear && !tear.empty()) {
    line = (tear == "." ? std::string("---") : "--- " + tear) + kCr;
  }
  if (StartsWith(line, kAreaLine)) {
    line.insert(0, ".");
  } else if (StartsWith(line, kMsgidLine) || StartsWith(line, kPathLine)) {
    line[0] = '@';
  } else if (StartsWith(line, kSeenByLine)) {
    line.replace(0, 9, "SEEN+BY: ");
  }
  return line;
}

}  // namespace

namespace {

// Appends text[from, to) without its NUL bytes.
void AppendWithoutNul(std::string* line, std::string_view text, size_t from, size_t to) {
  while (from < to) {
    const char* nul = static_cast<const char*>(std::memchr(text.data() + from, '\0', to - from));
    const size_t end = nul == nullptr ? to : static_cast<size_t>(nul - text.data());
    line->append(text.data() + from, end - from);
    from = end + 1;
  }
}

}  // namespace

std::vector<std::string> ReadTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (text.size() - pos >= 2) {
    std::string line;
    while (pos < text.size()) {
      // A CR ends the line unless an LF stands right before it; an LF right
      // after the ending CR belongs to the line break.
      const char* found =
          static_cast<const char*>(std::memchr(text.data() + pos, kCr, text.size() - pos));
      if (found == nullptr) {
        AppendWithoutNul(&line, text, pos, text.size());
        pos = text.size();
        break;
      }
      const size_t cr = static_cast<size_t>(found - text.data());
      if (cr >= 1 && text[cr - 1] == kLf) {
        AppendWithoutNul(&line, text, pos, cr + 1);
        pos = cr + 1;
        continue;
      }
      AppendWithoutNul(&line, text, pos, cr);
      pos = cr + 1;
      if (pos < text.size() && text[pos] == kLf) ++pos;
      break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string OriginAddressOf(std::string_view msgid_address) {
  return std::string(msgid_address.substr(0, msgid_address.find('@')));
}

std::string DomainOf(std::string_view msgid_address) {
  const size_t at = msgid_address.find('@');
  return at == std::string_view::npos ? std::string() : std::string(msgid_address.substr(at + 1));
}

std::string TidText(std::string_view program_name) {
  return "TID: " + std::string(program_name) + " " + frame::kVersion + ":" + frame::kBuild;
}

std::string BuildEchoText(const std::vector<std::string>& lines, const EchoTextParams& params) {
  const std::string origin_address = OriginAddressOf(params.msgid_address);
  const std::string domain = DomainOf(params.msgid_address);
  std::string out = "AREA:" + params.tag + kCr;
  out += Kludge("MSGID: " + params.msgid_address + " " + params.serial);
  if (params.use_imsgid) {
    out += Kludge("IMSGID: <QspMr" + params.serial + "@" + (domain.empty() ? "" : domain + "#") +
                  origin_address + ">");
  }
  if (params.is_private) out += Kludge("FLAGS PVT");
  out += Kludge(TidText(params.program_name));

  const Landmarks marks = FindLandmarks(lines);
  const std::string tear = frame::RightTrim(params.tear_text);
  size_t size = out.size();
  for (const std::string& line : lines) size += line.size() + 1;
  out.reserve(size + 64);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t number = i + 1;
    if (number == marks.first_msgid) continue;  // replaced by the MSGID above
    const std::string& raw = lines[i];
    // Most lines go out as they are: copied straight, with no line of their own.
    if (number != marks.last_origin && number != marks.last_tear &&
        std::memchr(raw.data(), kSoftReturn, raw.size()) == nullptr && !NeedsEscape(raw)) {
      out += raw;
      out += kCr;
      continue;
    }
    std::string line = frame::StripSoftReturns(raw);
    line += kCr;
    out += RewriteLine(std::move(line), number, marks, params, origin_address, tear);
  }
  out += SeenByText(params.uplink_net, params.uplink_node, params.local_net, params.local_node) +
         kCr;
  out += std::string(kPathLine) + std::to_string(params.local_net) + "/" +
         std::to_string(params.local_node) + kCr;
  return out;
}

std::string BuildNetmailText(const std::vector<std::string>& lines,
                             std::string_view program_name) {
  std::string out = Kludge(TidText(program_name));
  for (const std::string& line : lines) {
    out += frame::StripLineFeeds(frame::StripSoftReturns(line)) + kCr;
  }
  out.push_back('\0');
  return out;
}

}  // namespace quasp::scan
