#include "fido/stored_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "tests/support/temp_dir.h"

namespace quasp::fido {
namespace {

TEST(StoredMessage, HeaderGoldenBytesAndRoundTrip) {
  StoredMessageHeader h;
  h.from_name = "Joe Sysop";
  h.to_name = std::string(40, 'T');  // longer than the field: cut to 36
  h.subject = "Hello";
  h.date = "05 Mar 95  14:07:36";
  h.dest_node = 5, h.orig_node = 1, h.orig_net = 280, h.dest_net = 281;
  h.attribute = kMsgPrivate | kMsgLocal;
  char bytes[kStoredHeaderSize];
  EncodeStoredHeader(h, bytes);

  EXPECT_EQ(std::string(bytes, 36), "Joe Sysop" + std::string(27, '\0'));
  EXPECT_EQ(std::string(bytes + 36, 36), std::string(36, 'T'));
  EXPECT_EQ(std::string(bytes + 144, 20), std::string("05 Mar 95  14:07:36\0", 20));
  struct Word {
    size_t offset;
    uint16_t value;
  } words[] = {{164, 0},   {166, 5}, {168, 1},      {170, 0}, {172, 280},
               {174, 281}, {184, 0}, {186, 0x0101}, {188, 0}};
  for (const Word& w : words)
    EXPECT_EQ(platform::DecodeFixed16(bytes + w.offset), w.value) << w.offset;
  EXPECT_EQ(std::string(bytes + 176, 8), std::string(8, '\0'));

  StoredMessageHeader back = DecodeStoredHeader(bytes);
  EXPECT_EQ(back.dest_net, 281);
  EXPECT_EQ(back.attribute, 0x0101);
  char again[kStoredHeaderSize];
  EncodeStoredHeader(back, again);
  EXPECT_EQ(std::string(again, sizeof again), std::string(bytes, sizeof bytes));
}

// Every writer numbers alike and never takes 1, the high-water mark of
// *.MSG tools.
TEST(StoredMessage, NumberingNeverGivesOne) {
  struct Case {
    std::vector<std::string> files;
    int32_t next;
  } cases[] = {
      {{}, 2},
      {{"1.MSG"}, 2},
      {{"3.MSG", "10.MSG"}, 11},
      {{"README.MSG"}, 2},
      {{"007.MSG", "2.msg"}, 8},  // leading zeros; lower case found too
      {{"40.PKT", "5.MSG"}, 6},   // other extensions do not count
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    dir.MakeDir("NETMAIL");
    for (const std::string& f : c.files) dir.Write("NETMAIL/" + f, "x");
    std::string label = c.files.empty() ? "(empty)" : c.files[0];
    EXPECT_EQ(NextMessageNumber("NETMAIL\\"), c.next) << label;
    NewMessageFile message("NETMAIL\\");
    message.Finish();
    EXPECT_EQ(message.number(), c.next) << label;
  }
}

// A Linux-form directory gets lower-case names, as Linux tools list *.msg;
// a DOS-form one upper-case names. An upper-case file of a DOS program
// keeps its number from a lower-case one.
TEST(StoredMessage, NamesFollowTheFormOfTheDirectory) {
  test_support::TempDir dir;
  dir.MakeDir("NETMAIL");
  const std::string host = dir.path() + "/NETMAIL/";
  EXPECT_EQ(MessageFileName(host, 12), host + "12.msg");
  EXPECT_EQ(MessageFileName(host, 12, "$$$"), host + "12.$$$");
  EXPECT_EQ(MessageFileName("C:\\FIDO\\NETMAIL\\", 12), "C:\\FIDO\\NETMAIL\\12.MSG");
  EXPECT_EQ(MessageFileName("", 3), "3.MSG");

  dir.Write("NETMAIL/2.MSG", "from a DOS program");
  // Seen only as the rename is tried: a 3.MSG put down after the listing.
  {
    NewMessageFile message(host);
    dir.Write("NETMAIL/3.MSG", "put down meanwhile");
    message.file().Write("ours");
    message.Finish();
    EXPECT_EQ(message.number(), 4);
  }
  EXPECT_EQ(dir.Read("NETMAIL/2.MSG"), "from a DOS program");
  EXPECT_EQ(dir.Read("NETMAIL/3.MSG"), "put down meanwhile");
  EXPECT_EQ(dir.Read("NETMAIL/4.msg"), "ours");
  EXPECT_FALSE(dir.Exists("NETMAIL/4.MSG"));

  NewMessageFile dos("NETMAIL\\");
  dos.Finish();
  EXPECT_TRUE(dir.Exists("NETMAIL/5.MSG"));
}

TEST(StoredMessage, CreateNeverTakesANameInUse) {
  test_support::TempDir dir;
  dir.MakeDir("NETMAIL");
  dir.Write("NETMAIL/3.MSG", "keep me");
  // An entry the *.MSG listing does not count stands for a file that appears
  // between the listing and the create.
  dir.MakeDir("NETMAIL/4.MSG");
  {
    NewMessageFile message("NETMAIL\\");
    message.file().Write("new");
    message.Finish();
    EXPECT_EQ(message.number(), 5);
  }
  EXPECT_EQ(dir.Read("NETMAIL/3.MSG"), "keep me");
  EXPECT_EQ(dir.Read("NETMAIL/5.MSG"), "new");
}

TEST(StoredMessage, HoldsMessageFileComparesWholeFiles) {
  test_support::TempDir dir;
  dir.MakeDir("NETMAIL");
  dir.Write("NETMAIL/2.msg", "the message");
  dir.Write("NETMAIL/3.MSG", "the message and more");
  dir.Write("NETMAIL/4.TXT", "another one");
  const std::string host = dir.path() + "/NETMAIL/";
  EXPECT_TRUE(HoldsMessageFile(host, "the message"));
  EXPECT_TRUE(HoldsMessageFile("NETMAIL\\", "the message and more"));
  EXPECT_FALSE(HoldsMessageFile(host, "the massage"));      // same length, other bytes
  EXPECT_FALSE(HoldsMessageFile(host, "the message and"));  // a part of one
  EXPECT_FALSE(HoldsMessageFile(host, "another one"));      // not a *.MSG file
}

// A failure while the file is written leaves no half-written netmail behind.
TEST(StoredMessage, UnfinishedFileIsRemoved) {
  test_support::TempDir dir;
  dir.MakeDir("NETMAIL");
  try {
    NewMessageFile message("NETMAIL\\");
    message.file().Write("half a message");
    // Not under a name the mailer sends until it is whole.
    EXPECT_TRUE(dir.Exists("NETMAIL/2.$$$"));
    EXPECT_FALSE(dir.Exists("NETMAIL/2.MSG"));
    throw std::runtime_error("disk full");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(dir.Exists("NETMAIL/2.MSG"));
  EXPECT_FALSE(dir.Exists("NETMAIL/2.$$$"));
}

}  // namespace
}  // namespace quasp::fido
