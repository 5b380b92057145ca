#include "toss/toss_packet.h"

#include <gtest/gtest.h>

#include "fido/string_hash.h"

namespace quasp::toss {
namespace {

std::string Sample(const std::string& text) {
  std::string s = text;
  s.resize(200, '\0');
  return s;
}

TEST(TossPacket, AreaLineTagOrDamage) {
  struct {
    std::string text, tag;
    bool damaged;
  } cases[] = {
      {"AREA:ECHO\rHello\r", "ECHO", false},
      {"AREA: ECHO\r", " ECHO", false},  // kept as written: no trimming
      {"AREA:\r", "", false},
      {"AREA:ECHO", "", true},  // no CR before the sample's NUL fill
      {"AREA:" + std::string(195, 'X'), "", true},
      {"AREA:EC\nHO\r", "", true},
      {"AREA:EC\x1BHO\r", "", true},
      {"AREA:EC\x7FHO\r", "", true},
      {"AREA:\xC4\xCD\r", "\xC4\xCD", false},  // CP437 letters are no control characters
  };
  for (const auto& c : cases) {
    std::string tag = "unset";
    std::string damage = CheckAreaLine(Sample(c.text), &tag);
    EXPECT_EQ(!damage.empty(), c.damaged) << c.text;
    if (!c.damaged) {
      EXPECT_EQ(tag, c.tag) << c.text;
    }
  }
}

// The dupe key's sample hash is that of the sample without its first MSGID
// line, taken without building the cut sample.
TEST(TossPacket, MsgidLineCutFromSample) {
  struct Case {
    const char* sample;
    const char* cut;
  } cases[] = {
      {"AREA:X\r\x01MSGID: 1:2/3 abcd\rBody\r", "AREA:X\rBody\r"},
      {"\x01MSGID: a\r\x01MSGID: b\r", "\x01MSGID: b\r"},  // only the first one goes
      // A MSGID line whose CR lies beyond the sample stays.
      {"AREA:X\r\x01MSGID: 1:2/3", "AREA:X\r\x01MSGID: 1:2/3"},
      {"AREA:X\r\x01MSGIDX: 1\r", "AREA:X\r\x01MSGIDX: 1\r"},
      {"AREA:X\rBody\r", "AREA:X\rBody\r"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MsgidCutHash(c.sample), fido::StringHash16(c.cut)) << c.sample;
  }
}

}  // namespace
}  // namespace quasp::toss
