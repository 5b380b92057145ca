/*
 * Converts node addresses between text, the Address struct and an eight-byte record form. Text has
 * two ways in: a lenient one that takes what the frame helpers find, and a strict one that cuts
 * the text at its separators, checks each piece and names the first fault. The strict path fills a
 * local Address and returns it only once the checks have passed, so a caller gets a whole address
 * or none.
 */
#include "fido/address.h"

#include "frame/addresses.h"
#include "frame/text.h"
#include "platform/coding.h"

namespace quasp::fido {

Address ParseAddress(std::string_view text) {
  Address a;
  a.zone = frame::AddrZone(text);
  a.net = frame::AddrNet(text);
  a.node = frame::AddrNode(text);
  a.point = frame::AddrPoint(text);
  a.domain = frame::RightTrim(frame::AddrDomain(text));
  return a;
}

namespace {

// Digits only, no sign: "+5", " 5" and "5 " are no numbers of an address.
bool ReadNumber(std::string_view text, int low, int* value) {
  // At most ten digits keep `n` below 10^10, well inside a long long, so the range check can wait
  // until after the loop. Leading zeros count as characters: "05555" reads as 5555, but an
  // eleven-digit "00000000001" is refused.
  if (text.empty() || text.size() > 10) return false;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > kHighestAddressNumber) return false;
  *value = static_cast<int>(n);
  return true;
}

bool DomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The part of `text` up to `mark`, moving `text` past it; all of `text` when
// it holds no `mark`.
std::string_view TakeUpTo(std::string_view& text, char mark, bool* found) {
  const size_t at = text.find(mark);
  *found = at != std::string_view::npos;
  // With no mark `at` is npos, so substr takes the whole text and the rest becomes empty.
  std::string_view part = text.substr(0, at);
  text = *found ? text.substr(at + 1) : std::string_view();
  return part;
}

// Why `domain` (what follows the "@") cannot be an address's domain; empty
// when it can.
std::string DomainFault(std::string_view domain) {
  if (domain.empty()) return "no domain after \"@\"";
  if (domain.size() > kMaxDomainLength) {
    return "domain longer than " + std::to_string(kMaxDomainLength) + " characters";
  }
  for (char c : domain) {
    if (!DomainCharacter(c)) {
      return "domain \"" + std::string(domain) +
             "\" holds other than letters, digits, \".\", \"-\" and \"_\"";
    }
  }
  return std::string();
}

}  // namespace

std::optional<Address> ParseWholeAddress(std::string_view text, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  *why = text.empty() ? "no address" : "";
  bool has_domain = false, has_zone = false, has_node = false, has_point = false;
  std::string_view rest = text;
  std::string_view numbers = TakeUpTo(rest, '@', &has_domain);
  const std::string_view zone = TakeUpTo(numbers, ':', &has_zone);
  const std::string_view net = TakeUpTo(numbers, '/', &has_node);
  const std::string_view node = TakeUpTo(numbers, '.', &has_point);
  // Without ":" the zone cut swallows the whole text, so "280/5555" has no node either. The first
  // fault set is kept, and the zone is the one reported.
  if (why->empty() && !has_zone) *why = "no zone: the form is zone:net/node";
  if (why->empty() && !has_node) *why = "no \"/\" between net and node";
  if (!why->empty()) return std::nullopt;

  Address a;
  const struct {
    const char* name;
    std::string_view text;
    int low;
    int16_t* into;
  } fields[] = {{"zone", zone, kLowestZone, &a.zone},
                {"net", net, 0, &a.net},
                {"node", node, 0, &a.node},
                {"point", numbers, 0, has_point ? &a.point : nullptr}};
  for (const auto& f : fields) {
    int value = 0;
    if (f.into == nullptr) continue;  // no point given: 0
    if (!ReadNumber(f.text, f.low, &value)) {
      *why = std::string(f.name) + " \"" + std::string(f.text) + "\" is not a whole number from " +
             std::to_string(f.low) + " to " + std::to_string(kHighestAddressNumber);
      return std::nullopt;
    }
    *f.into = static_cast<int16_t>(value);
  }
  // The flag tells "2:280/5555@", which is refused, from an address without "@", which is
  // accepted; `rest` is empty in both.
  if (has_domain) {
    *why = DomainFault(rest);
    if (!why->empty()) return std::nullopt;
    a.domain = std::string(rest);
  }
  return a;
}

std::string AddressText(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                     std::to_string(a.node) + "." + std::to_string(a.point);
  if (!a.domain.empty()) text += "@" + a.domain;
  return text;
}

std::string NodeText(const Address& a) {
  std::string text =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

// Writes kAddressSize bytes at `out`. The domain has no place in the record, so it is lost on the
// way through DecodeAddress.
void EncodeAddress(const Address& a, char* out) {
  platform::EncodeFixed16(out, static_cast<uint16_t>(a.zone));
  platform::EncodeFixed16(out + 2, static_cast<uint16_t>(a.net));
  platform::EncodeFixed16(out + 4, static_cast<uint16_t>(a.node));
  platform::EncodeFixed16(out + 6, static_cast<uint16_t>(a.point));
}

Address DecodeAddress(const char* bytes) {
  Address a;
  a.zone = platform::DecodeInt16(bytes);
  a.net = platform::DecodeInt16(bytes + 2);
  a.node = platform::DecodeInt16(bytes + 4);
  a.point = platform::DecodeInt16(bytes + 6);
  return a;
}

}  // namespace quasp::fido
