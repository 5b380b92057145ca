/*
 * Pins down the exported texts byte by byte: how stored text is cut into lines, what is added
 * around them, and which lines are rewritten. Most tests change one setting of Params() and
 * compare the whole result with kHead, the expected lines and kTail. One test ties the two
 * echomail routes together, requiring the in-place split to give the same bytes as the
 * line-by-line one.
 */
#include "scan/export_text.h"

#include <gtest/gtest.h>

namespace quasp::scan {
namespace {

using Lines = std::vector<std::string>;

TEST(ReadTextLinesTest, LineRules) {
  // Texts with a NUL are built with an explicit length, since a plain literal would be cut at the
  // first NUL.
  struct Case {
    const char* label;
    std::string text;
    Lines expected;
  } cases[] = {
      {"CR ends lines, closing NUL never read", std::string("one\rtwo\r\0", 9), {"one", "two"}},
      {"LF after the ending CR is the line break", "one\r\ntwo\r", {"one", "two"}},
      {"CR right after LF stays in the line", "one\n\rtwo\r", {"one\n\rtwo"}},
      {"lone LF stays", "one\ntwo\r", {"one\ntwo"}},
      {"NUL inside a line dropped", std::string("o\0ne\r", 5), {"one"}},
      {"end of text ends a line", "one\rtwo", {"one", "two"}},
      {"single last byte never read", "one\rX", {"one"}},
      {"empty lines kept", "\r\rx\r", {"", "", "x"}},
      {"one byte: nothing", "x", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadTextLines(c.text), c.expected) << c.label;
}

EchoTextParams Params() {
  EchoTextParams p;
  p.tag = "FIDO.TEST";
  p.msgid_address = "2:280/5555.0@fidonet";
  p.serial = "4d95704a";
  p.origin_text = "Area origin";
  // Blanks only, which are trimmed to nothing, so tests that don't set a tear see the message's
  // own tear line kept.
  p.tear_text = std::string(20, ' ');
  p.program_name = "Quasp-Mirl";
  p.uplink_net = 280;
  p.uplink_node = 5;
  p.local_net = 280;
  p.local_node = 5555;
  return p;
}

// Uplink and local node are both in net 280, so SEEN-BY names the net once.
const std::string kTail = "SEEN-BY: 280/5 5555\r\x01PATH: 280/5555\r";
// Includes the TID line, so it fits only messages without IMSGID and FLAGS, which would stand
// before that line.
const std::string kHead =
    "AREA:FIDO.TEST\r\x01MSGID: 2:280/5555.0@fidonet 4d95704a\r\x01TID: Quasp-Mirl v1.01:1903\r";

TEST(BuildEchoTextTest, PlainMessageKeepsItsLines) {
  EXPECT_EQ(BuildEchoText({"Hello", "", "--- GoldED+", " * Origin: Own (2:280/5555)"}, Params()),
            kHead + "Hello\r\r--- GoldED+\r * Origin: Own (2:280/5555)\r" + kTail);
}

TEST(BuildEchoTextTest, ControlLinesByOptions) {
  EchoTextParams p = Params();
  p.use_imsgid = true;
  p.is_private = true;
  EXPECT_EQ(BuildEchoText({}, p),
            "AREA:FIDO.TEST\r\x01MSGID: 2:280/5555.0@fidonet 4d95704a\r"
            "\x01IMSGID: <QspMr4d95704a@fidonet#2:280/5555.0>\r\x01"
            "FLAGS PVT\r"
            "\x01TID: Quasp-Mirl v1.01:1903\r" +
                kTail);
  // Without a domain both the name and its "#" disappear from the IMSGID line.
  p.msgid_address = "2:280/5555.0";
  p.is_private = false;
  EXPECT_EQ(BuildEchoText({}, p),
            "AREA:FIDO.TEST\r\x01MSGID: 2:280/5555.0 4d95704a\r"
            "\x01IMSGID: <QspMr4d95704a@2:280/5555.0>\r\x01TID: Quasp-Mirl v1.01:1903\r" +
                kTail);
}

TEST(BuildEchoTextTest, FirstMsgidDroppedLaterOnesEscaped) {
  // Only the first MSGID is dropped, and the later one has its 0x01 turned into '@'. REPLY is not
  // a reserved line and passes unchanged.
  const Lines lines = {"\x01MSGID: 2:280/5555 12345678", "\x01REPLY: 2:280/5 abcdef01",
                       "\x01MSGID: 2:280/5555 99999999", "body"};
  EXPECT_EQ(BuildEchoText(lines, Params()),
            kHead + "\x01REPLY: 2:280/5 abcdef01\r@MSGID: 2:280/5555 99999999\rbody\r" + kTail);
}

TEST(BuildEchoTextTest, EscapesLinesATosserWouldTakeForItsOwn) {
  // "SEEN-BY:x" lacks the space that belongs to the prefix and " AREA:indented" does not start
  // with it, so both stay as they are.
  const Lines lines = {"AREA:OTHER", "\x01PATH: 280/1", "SEEN-BY: 280/1 2",
                       "SEEN-BY:x",  " AREA:indented",  "\x8dsoft\x8d return"};
  EXPECT_EQ(BuildEchoText(lines, Params()),
            kHead +
                ".AREA:OTHER\r@PATH: 280/1\rSEEN+BY: 280/1 2\rSEEN-BY:x\r AREA:indented\r"
                "soft return\r" +
                kTail);
}

TEST(BuildEchoTextTest, OnlyTheLastEmptyOriginIsFilled) {
  const std::string empty_origin = " * Origin:  (2:280/5555.0)";
  EchoTextParams p = Params();
  p.origin_text = "Area origin" + std::string(49, ' ');  // fixed-width padding
  EXPECT_EQ(BuildEchoText({empty_origin, "x", empty_origin}, p),
            kHead + empty_origin + "\rx\r * Origin: Area origin (2:280/5555.0)\r" + kTail);
  // An origin with text stays, and a filled-in text is cut to 62 - address length.
  EXPECT_EQ(BuildEchoText({" * Origin: Mine (2:280/5555.0)"}, p),
            kHead + " * Origin: Mine (2:280/5555.0)\r" + kTail);
  // The address has 12 characters, so 62 - 12 = 50 of the 60 letters remain.
  p.origin_text = std::string(60, 'O');
  EXPECT_EQ(BuildEchoText({empty_origin}, p),
            kHead + " * Origin: " + std::string(50, 'O') + " (2:280/5555.0)\r" + kTail);
  // The address compared is the one without the domain; another one's empty origin stays.
  EXPECT_EQ(BuildEchoText({" * Origin:  (2:280/1.0)"}, p),
            kHead + " * Origin:  (2:280/1.0)\r" + kTail);
}

TEST(BuildEchoTextTest, LastTearLineReplacedWhenTheAreaHasATear) {
  EchoTextParams p = Params();
  p.tear_text = "My tear             ";
  // "---x" is no tear line, so the second line is the last tear and is replaced, while the bare
  // "---" before it stays.
  EXPECT_EQ(BuildEchoText({"---", "--- GoldED+", "---x"}, p),
            kHead + "---\r--- My tear\r---x\r" + kTail);
  p.tear_text = ".";
  EXPECT_EQ(BuildEchoText({"--- GoldED+ 1.1.5"}, p), kHead + "---\r" + kTail);
}

// The export splits a stored text in place and copies runs of plain lines
// whole: the bytes must be those of the same lines taken one by one.
TEST(AppendEchoTextTest, StoredTextInPlaceGivesTheSameBytesAsItsLines) {
  EchoTextParams p = Params();
  p.tear_text = "My tear";
  p.origin_text = "Area origin";
  // The cases cover a run joined across single CRs, CR LF breaks that split it, lines copied to
  // have NULs removed, special lines between plain ones, and a missing last CR.
  const std::string cases[] = {
      std::string("one\rtwo\rthree\r\0", 15),
      "one\r\ntwo\r\nthree\r",
      "a\n\rb\rc\r\r\rd",
      std::string("pl\0ain\rmid\0\rnext\rlast\0", 22),
      "\x01MSGID: 2:280/5555 1\rbody\rAREA:X\rmore\rSEEN-BY: 1/2\rtail\r",
      "x\r--- old\rafter\r * Origin:  (2:280/5555.0)\r",
      "so\x8d"
      "ft\rplain\rpla\x8din\r",
      "no line end at all",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    TextLines lines;
    lines.Split(text);
    // Text already in the buffer must survive, as the export appends the message text behind the
    // packed header and names.
    std::string out = "kept:";
    AppendEchoText(lines, EchoTextParts(p), p.serial, true, &out);
    // AppendEchoText takes the privacy as an argument, but BuildEchoText reads it from the
    // parameters, so it is set for this call and reset after it.
    p.is_private = true;
    EXPECT_EQ(out, "kept:" + BuildEchoText(ReadTextLines(text), p));
    p.is_private = false;
  }
}

TEST(BuildNetmailTextTest, TidThenLinesWithoutLineFeedsAndClosingNul) {
  // The closing NUL is added as a one-character string, because the NUL that ends a literal is not
  // part of the std::string made from it.
  EXPECT_EQ(BuildNetmailText({"one\ntwo", "\x01MSGID: keep",
                              "thr\x8d"
                              "ee"},
                             "Quasp-Mirl"),
            std::string("\x01TID: Quasp-Mirl v1.01:1903\ronetwo\r\x01MSGID: keep\rthree\r") +
                std::string(1, 0));
}

}  // namespace
}  // namespace quasp::scan
