/*
 * Runs one table of texts through ParseWholeAddress, checking both the result and the exact reason
 * given. Accepted texts are compared in their AddressText form, which always writes the point, so
 * "2:280/5555" is expected back as "2:280/5555.0" and leading zeros vanish. Refused texts must
 * return no address and the expected wording.
 */
#include "fido/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quasp::fido {
namespace {

// Every address a sysop may give, and each way a line can fail to be one:
// the lenient reading turned these into addresses nobody has.
TEST(ParseWholeAddress, WholeAddressesOnly) {
  // Shared by net, node and point, which start at 0. The zone starts at 1, so its messages are
  // written out in the table.
  const std::string range = " is not a whole number from 0 to 32767";
  // Each cut is made at the first mark only, which decides the piece named in a message:
  // "2:280/5555/1" leaves "5555/1" as the node, and "2::280/5555" leaves ":280" as the net.
  struct Case {
    const char* text;
    const char* parsed;  // AddressText of the result; nullptr when refused
    std::string why;     // "" when accepted
  } cases[] = {
      {"2:280/5555", "2:280/5555.0", ""},
      {"2:280/5555.1", "2:280/5555.1", ""},
      {"2:280/5555.0@fidonet", "2:280/5555.0@fidonet", ""},
      {"9:999/99.1@othernet", "9:999/99.1@othernet", ""},
      {"2:280/5555@fidonet.org", "2:280/5555.0@fidonet.org", ""},
      {"2:280/5555@Fido_Net-2", "2:280/5555.0@Fido_Net-2", ""},
      {"2:280/0", "2:280/0.0", ""},
      {"1:0/0.0", "1:0/0.0", ""},
      {"32767:32767/32767.32767", "32767:32767/32767.32767", ""},
      {"02:0280/05555", "2:280/5555.0", ""},
      {"", nullptr, "no address"},
      {"foo", nullptr, "no zone: the form is zone:net/node"},
      {"280/5555", nullptr, "no zone: the form is zone:net/node"},
      {"@fidonet", nullptr, "no zone: the form is zone:net/node"},
      {"2:280.5555", nullptr, "no \"/\" between net and node"},
      {"2:280", nullptr, "no \"/\" between net and node"},
      {"2:280/55x55", nullptr, "node \"55x55\"" + range},
      {"2:280/", nullptr, "node \"\"" + range},
      {"2:280/5555 ", nullptr, "node \"5555 \"" + range},
      {"2:280/5555 @fidonet", nullptr, "node \"5555 \"" + range},
      {"2:280/5555/1", nullptr, "node \"5555/1\"" + range},
      {"2:280/32768", nullptr, "node \"32768\"" + range},
      {"2:280/+5", nullptr, "node \"+5\"" + range},
      {"2:280/5555.", nullptr, "point \"\"" + range},
      {"2:280/5555.1.2", nullptr, "point \"1.2\"" + range},
      {"2:280/5555.-1", nullptr, "point \"-1\"" + range},
      {"0:280/5555", nullptr, "zone \"0\" is not a whole number from 1 to 32767"},
      {"-2:280/5555", nullptr, "zone \"-2\" is not a whole number from 1 to 32767"},
      {"99999999999:280/5555", nullptr,
       "zone \"99999999999\" is not a whole number from 1 to 32767"},
      {"2:-1/5555", nullptr, "net \"-1\"" + range},
      {"2::280/5555", nullptr, "net \":280\"" + range},
      {" 2:280/5555", nullptr, "zone \" 2\" is not a whole number from 1 to 32767"},
      {"2:280/5555@", nullptr, "no domain after \"@\""},
      {"2:280/5555@fido net", nullptr,
       "domain \"fido net\" holds other than letters, digits, \".\", \"-\" and \"_\""},
      {"2:280/5555@fido@net", nullptr,
       "domain \"fido@net\" holds other than letters, digits, \".\", \"-\" and \"_\""},
      {"2:280/5555@a;b", nullptr,
       "domain \"a;b\" holds other than letters, digits, \".\", \"-\" and \"_\""},
      {"2:280/5555@1234567890123456789012345678901234567890",
       "2:280/5555.0@"
       "1234567890123456789012345678901234567890",
       ""},
      {"2:280/5555@12345678901234567890123456789012345678901", nullptr,
       "domain longer than 40 characters"},
  };
  for (const Case& c : cases) {
    // Starts with text no case expects, so an accepted address passes only if the parser really
    // empties the reason.
    std::string why = "unset";
    std::optional<Address> a = ParseWholeAddress(c.text, &why);
    EXPECT_EQ(why, c.why) << '"' << c.text << '"';
    if (c.parsed == nullptr) {
      EXPECT_FALSE(a.has_value()) << '"' << c.text << '"';
    } else {
      // A wrongly refused address compares as "refused" and fails with a readable message, where
      // dereferencing the empty optional would be undefined.
      EXPECT_EQ(a ? AddressText(*a) : "refused", c.parsed) << c.text;
    }
  }
}

}  // namespace
}  // namespace quasp::fido
