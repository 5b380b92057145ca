#include "ezycom/ezycom_store.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/fixed_fields.h"
#include "msgbase/header_check.h"

namespace quasp::ezycom {
namespace {

// A record as another program may write it: padding after the names that is
// not zero, flags quasp has no name for, an extended attribute byte.
MessageHeader ForeignRecord() {
  MessageHeader h;
  h.TextStart = 40;
  h.TextLength = 12;
  h.DestZone = 2;
  h.DestNet = 280;
  h.OrigNode = 7;
  h.MsgAttr = kLocal | kEchoPendingExport | 0x84;
  h.NetAttr = kCrash | 0x40;
  h.ExtAttr = 0x5A;
  h.PostDate = 0x5A8B7000;
  h.WhoTo = frame::ToLengthField("All", 36);
  h.WhoTo[20] = 'x';
  h.WhoFrom = frame::ToLengthField("Sysop", 36);
  h.Subject = frame::ToLengthField("Hello", 73);
  h.Subject[72] = 'z';
  return h;
}

std::string Bytes(const MessageHeader& h) {
  std::string out(kHeaderSize, '\0');
  EncodeHeader(h, std::span<char, kHeaderSize>(out.data(), kHeaderSize));
  return out;
}

TEST(EzycomRecord, ReadAsAMessageOfNoFormat) {
  msgbase::Message m;
  ToMessage(ForeignRecord(), 100, m);
  EXPECT_EQ(m.who_to, "All");
  EXPECT_EQ(m.who_from, "Sysop");
  EXPECT_EQ(m.subject, "Hello");
  EXPECT_EQ(m.dest, (msgbase::NodeNumber{2, 280, 0, 0}));
  EXPECT_TRUE(m.attributes.local && m.attributes.echo_pending_export && m.attributes.crash);
  EXPECT_FALSE(m.attributes.deleted || m.attributes.sent || m.attributes.private_);
  EXPECT_EQ(m.attributes.other_message_flags, 0x84);
  EXPECT_EQ(m.attributes.other_net_flags, 0x40);
  EXPECT_EQ(m.faults, 0u);
  ToMessage(ForeignRecord(), 45, m);
  EXPECT_EQ(m.faults, msgbase::kTextEndPastEnd) << "the text runs past a 45-byte file";
}

// A header read and written again changes only what the command changed:
// the padding, the unnamed flags and the extended attributes stay.
TEST(EzycomRecord, RewrittenHeaderKeepsWhatNoCommandSets) {
  const MessageHeader foreign = ForeignRecord();
  struct Case {
    const char* name;
    void (*change)(msgbase::Message&);
    void (*expected)(MessageHeader&);
  };
  const Case cases[] = {
      {"unchanged", [](msgbase::Message&) {}, [](MessageHeader&) {}},
      {"echomail sent", [](msgbase::Message& m) { m.attributes.MarkEchoSent(); },
       [](MessageHeader& h) {
         h.MsgAttr = kLocal | 0x84;
         h.NetAttr = kSent;
       }},
      {"reply link", [](msgbase::Message& m) { m.next_reply = 9; },
       [](MessageHeader& h) { h.NextReply = 9; }},
      {"subject changed", [](msgbase::Message& m) { m.subject = "Re: Hello"; },
       [](MessageHeader& h) {
         frame::PutLengthField("Re: Hello", h.Subject.data(), 72);  // its last byte stays
       }},
  };
  for (const Case& c : cases) {
    msgbase::Message m;
    ToMessage(foreign, 100, m);
    c.change(m);
    MessageHeader written;
    FromMessage(m, written);
    MessageHeader expected = foreign;
    c.expected(expected);
    EXPECT_EQ(Bytes(written), Bytes(expected)) << c.name;
  }
}

// A new message starts from a clean record; of the header written before it
// only the subject's last byte, which no name field sets, is carried.
TEST(EzycomRecord, NewMessageStartsFromACleanRecord) {
  msgbase::Message m;
  m.who_to = "All";
  m.subject = std::string(80, 's');  // cut to the 71 characters the field holds
  m.attributes.private_ = true;
  MessageHeader h = ForeignRecord();
  FromMessage(m, h);
  MessageHeader expected;
  expected.MsgAttr = kPrivate;
  expected.WhoTo = frame::ToLengthField("All", 36);
  expected.Subject = frame::ToLengthField(std::string(71, 's'), 72) + "z";
  EXPECT_EQ(Bytes(h), Bytes(expected));
}

}  // namespace
}  // namespace quasp::ezycom
