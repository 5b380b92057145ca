// The commands against the message-base interface alone: TOSS, SCAN, PACK,
// FIX and LINK run in this process on the Ezycom bases of a scratch node and
// on bases held in memory, and what they leave is read back through the
// interface. Both must give the same messages, texts and attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/area_config.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "ezycom/ezycom_store.h"
#include "fido/packet.h"
#include "fido/stored_message.h"
#include "frame/fixed_fields.h"
#include "msgbase/base_store.h"
#include "platform/coding.h"
#include "tests/support/in_process_run.h"
#include "tests/support/memory_base.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// Runs each test body twice, once per Kind, against one scratch node and one store object that
// lives through the whole test. Run() hands that store to a command in this process; the helpers
// that read or seed bases go through InNode(), which first loads the configuration as the last
// command left it. A test seeds bases or files, runs a command, requires status 0 and compares
// what it reads back. The order matters: SetUp() must have run a command before InNode() is used.
enum class Kind { kEzycom, kMemory };

// The text of an echo message after its AREA line.
std::string Echo(const std::string& id, const std::string& body) {
  // Differs from Stored() by exactly the SEEN-BY line, which stands between the origin line and
  // PATH.
  return "\x01"
         "MSGID: 2:280/5 " +
         id + "\r" + body +
         "\r--- \r * Origin: Somewhere (2:280/5)\rSEEN-BY: 280/5 5555\r\x01"
         "PATH: 280/5\r";
}
// An echo message as the tosser stores it: no AREA line, no SEEN-BY.
std::string Stored(const std::string& id, const std::string& body) {
  // Compared with whole texts for equality, so a change to the wording in Echo() has to be made
  // here as well.
  return "\x01"
         "MSGID: 2:280/5 " +
         id + "\r" + body +
         "\r--- \r * Origin: Somewhere (2:280/5)\r\x01"
         "PATH: 280/5\r";
}

class BaseSeam : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::kEzycom) {
      store_ = std::make_unique<ezycom::EzycomStore>();
    } else {
      store_ = std::make_unique<MemoryStore>();
    }
    // Base 1 is ECHO.ONE and base 2 is ECHO.TWO, the numbers WriteLocal() takes. MSGSTOKEEP 2
    // applies to ECHO.TWO and is what makes the pack test drop messages.
    MakeTossNode(
        node_, CrLf({"PERSONAL Test Sysop", "PACK zip -j -q %S"}),
        CrLf({"AREA ECHO.ONE", "BASE 1", "UPLINK 2:280/5", "LOCALAKA 2:280/5555", "AREA ECHO.TWO",
              "BASE 2", "UPLINK 2:280/5", "LOCALAKA 2:280/5555", "MSGSTOKEEP 2"}));
    // A first run loads the configuration the store names its bases by.
    ASSERT_EQ(Run({"link"}), 0) << Log();
  }
  std::string Log() const { return CrLf(node_.LogTexts()); }
  // The store is passed by reference, so bases held in memory are still there for the next command
  // and for the checks.
  int Run(const std::vector<std::string>& args) { return RunInProcess(node_, *store_, args); }

  // The store's files are named from the node's directory, and it serves
  // the node's settings and areas as the last run compiled them (the run's
  // own node is gone).
  template <typename F>
  auto InNode(F f) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(node_.dir());
    // The working directory belongs to the whole process, so the destructor puts it back on every
    // way out, including an exception from the loading or from f.
    struct Back {
      std::filesystem::path to;
      ~Back() { std::filesystem::current_path(to); }
    } back{cwd};
    // Emptied first so that no setting or address from an earlier call mixes with this load.
    settings_ = {};
    addresses_.clear();
    config::LoadConfiguration(settings_, addresses_);
    areas_ = config::AreaTable{};
    // Needs max_areas, so the main configuration has to be loaded before the area table.
    areas_.Allocate(settings_.max_areas);
    config::LoadAreaTable(settings_, areas_);
    store_->Serve(settings_, areas_);
    return f();
  }

  // Every message of the base of `tag` with its text, through the interface.
  struct Read {
    msgbase::Message header;
    std::string text;
  };
  std::vector<Read> Messages(const std::string& tag) {
    return InNode([&] {
      std::vector<Read> out;
      const int area = areas_.Find(tag);
      // EXPECT rather than ASSERT, because a fatal assertion returns void and this lambda returns
      // a vector. An unknown tag gives an empty list.
      EXPECT_NE(area, 0) << tag;
      if (area == 0) return out;
      msgbase::MessageBase& base = store_->Open(areas_.area(area).BaseNumber);
      // Message numbers start at 1, so Count() itself is the last one.
      for (int32_t k = 1; k <= base.Count(); ++k) {
        Read r{base.Read(k), {}};
        std::string room;
        r.text = frame::NulTrim(base.ReadText(r.header, &room));
        out.push_back(r);
      }
      store_->Close();
      return out;
    });
  }
  std::vector<std::string> Texts(const std::string& tag) {
    std::vector<std::string> texts;
    for (const Read& r : Messages(tag)) texts.push_back(r.text);
    return texts;
  }

  // A message written on the BBS, waiting for export.
  void WriteLocal(int base, const std::string& subject, const std::string& text) {
    InNode([&] {
      msgbase::Message m;
      m.who_to = "All";
      m.who_from = "Test Sysop";
      m.subject = subject;
      m.post_date = 0x5A8B7000;
      // The state a scan looks for; once sent, the message should keep local and have sent in
      // place of the pending flag.
      m.attributes.local = m.attributes.echo_pending_export = true;
      store_->Append(base, m, {text}, msgbase::NulCounted::kYes);
      store_->Close();
    });
  }

  // Closes the store from within the node's directory, before any member is destroyed.
  void TearDown() override {
    InNode([&] {
      store_->Close();
      return 0;
    });
  }

  // Declared before store_, so it is destroyed after it and the directory outlasts the store.
  ScratchNode node_;
  std::unique_ptr<msgbase::BaseStore> store_;
  config::Settings settings_;
  std::vector<fido::Address> addresses_;
  config::AreaTable areas_;
};

TEST_P(BaseSeam, TossStoresEchomailPersonalDupesNewAreasAndNetmail) {
  fido::PacketWriter packet = UplinkPacket();
  // Four messages, four outcomes: a plain one, one to the sysop named by PERSONAL, one for an area
  // not configured, and a repeat of the first.
  packet.AddEcho("ECHO.ONE", "All", "Kees de Vries", "First", Echo("0001", "One"))
      .AddEcho("ECHO.ONE", "Test Sysop", "Kees de Vries", "For you", Echo("0002", "Two"))
      .AddEcho("NEW.AREA", "All", "Kees de Vries", "New", Echo("0003", "Three"))
      .AddEcho("ECHO.ONE", "All", "Kees de Vries", "First", Echo("0001", "One"));
  node_.Write("temp/0000AAAA.PKT", packet.Bytes());
  fido::StoredMessageHeader netmail;
  netmail.from_name = frame::PadNul("Ann Other", 36);
  netmail.to_name = frame::PadNul("Test Sysop", 36);
  netmail.subject = frame::PadNul("Direct", 72);
  netmail.date = frame::PadNul("05 Mar 95  14:07:36", 20);
  netmail.dest_net = 280;
  netmail.dest_node = 5555;
  netmail.orig_net = 100;
  netmail.orig_node = 7;
  netmail.attribute = fido::kMsgPrivate | fido::kMsgCrash;
  std::string bytes(fido::kStoredHeaderSize, '\0');
  fido::EncodeStoredHeader(netmail, platform::FixedSpan<fido::kStoredHeaderSize>(bytes));
  node_.Write("netmail/1.msg", bytes + "Hello by netmail\r");

  ASSERT_EQ(Run({"toss"}), 0) << Log();

  const std::vector<Read> one = Messages("ECHO.ONE");
  ASSERT_EQ(one.size(), 2u) << "the dupe went elsewhere";
  EXPECT_EQ(one[0].header.who_to, "All");
  EXPECT_EQ(one[0].header.who_from, "Kees de Vries");
  EXPECT_EQ(one[0].header.subject, "First");
  // Tossed mail carries no flags, so not the pending export that WriteLocal() sets.
  EXPECT_EQ(one[0].header.attributes, msgbase::Attributes{});
  EXPECT_EQ(one[0].text, Stored("0001", "One"));
  EXPECT_EQ(one[1].text, Stored("0002", "Two"));
  EXPECT_EQ(Texts("PERSONAL"),
            std::vector<std::string>{"\r * Originally in ECHO.ONE\r\r" + Stored("0002", "Two")});
  EXPECT_EQ(Texts("DUPES"),
            std::vector<std::string>{"\r * Dupe in ECHO.ONE\r\r" + Stored("0001", "One")});
  // SetUp() does not configure this area; Find() knows it because InNode() reloads the table after
  // the toss.
  EXPECT_EQ(Texts("NEW.AREA"), std::vector<std::string>{Stored("0003", "Three")});

  const std::vector<Read> mail = Messages("NETMAIL_2:280/5555");
  ASSERT_EQ(mail.size(), 1u);
  const msgbase::Message& m = mail[0].header;
  EXPECT_EQ(m.who_to, "Test Sysop");
  EXPECT_EQ(m.who_from, "Ann Other");
  EXPECT_EQ(m.subject, "Direct");
  // The test sets just net and node in the netmail header, yet both ends are expected in zone 2,
  // the zone of the node's own address.
  EXPECT_EQ(m.dest, (msgbase::NodeNumber{2, 280, 5555, 0}));
  EXPECT_EQ(m.orig, (msgbase::NodeNumber{2, 100, 7, 0}));
  msgbase::Attributes expected;
  expected.private_ = expected.crash = true;
  EXPECT_EQ(m.attributes, expected);
  EXPECT_EQ(mail[0].text, "Hello by netmail\r");
  // The text is 17 characters with its carriage return, plus 1 for the NUL, which Messages() trims
  // off.
  EXPECT_EQ(m.text_length, 18) << "an imported text counts its NUL";
  EXPECT_FALSE(node_.Exists("netmail/1.msg"));
}

TEST_P(BaseSeam, ScanSendsMarkedMailAndMarksItSent) {
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  WriteLocal(1, "Outgoing", "Written here\r");
  WriteLocal(2, "Unmarked", "Waits for a scan of its base\r");
  InNode([&] {
    // Base 1 keeps its mark and base 2 loses it, though its message stays flagged. The scan must
    // go by the marks and pass over base 2.
    store_->ClearExportMarks(4, {1});
    return 0;
  });

  ASSERT_EQ(Run({"scan"}), 0) << Log();

  const std::vector<Read> one = Messages("ECHO.ONE");
  ASSERT_EQ(one.size(), 1u);
  msgbase::Attributes sent;
  sent.local = sent.sent = true;
  EXPECT_EQ(one[0].header.attributes, sent);
  EXPECT_EQ(one[0].text, "Written here\r");
  EXPECT_TRUE(Messages("ECHO.TWO")[0].header.attributes.echo_pending_export);
  const std::vector<bool> marks = InNode([&] { return store_->ReadExportMarks(); });
  // Without this, an empty list would pass the count of zero below.
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(std::count(marks.begin(), marks.end(), true), 0) << "the mark of base 1 went";
  // The message went out in a packet to the uplink.
  std::string packets;
  // Archive names are not assumed: the members of every file are joined. If nothing was sent, the
  // string stays empty and both searches fail.
  for (const auto& entry : std::filesystem::directory_iterator(node_.Path("outbound"))) {
    for (const Member& m : UnzipMembers(node_, "outbound/" + entry.path().filename().string())) {
      packets += m.bytes;
    }
  }
  EXPECT_NE(packets.find("AREA:ECHO.ONE\r"), std::string::npos);
  EXPECT_NE(packets.find("Written here\r"), std::string::npos);
}

TEST_P(BaseSeam, PackKeepsTheNewestAndFixAndLinkRewriteTheReplyChain) {
  for (const char* subject : {"One", "Re: One", "Two", "Re: One"}) {
    WriteLocal(2, subject, std::string("Text of ") + subject + "\r");
  }
  InNode([&] {
    // Message 3 is "Two". Packing four messages down to two drops 1 and 2, so the pointer must
    // become 3 - 2 = 1.
    store_->WriteLastRead(2, 3);
    return 0;
  });

  ASSERT_EQ(Run({"pack"}), 0) << Log();
  EXPECT_EQ(Texts("ECHO.TWO"), (std::vector<std::string>{"Text of Two\r", "Text of Re: One\r"}));
  EXPECT_EQ(InNode([&] { return store_->ReadLastRead(2); }), 1) << "still on the message read";

  WriteLocal(2, "Two", "Text of the second Two\r");
  ASSERT_EQ(Run({"link"}), 0) << Log();
  std::vector<Read> linked = Messages("ECHO.TWO");
  ASSERT_EQ(linked.size(), 3u);
  // The new "Two" is message 3 and links with message 1 of the same subject. "Re: One" stays
  // unlinked because "One" was packed away.
  EXPECT_EQ(linked[0].header.next_reply, 3);
  EXPECT_EQ(linked[2].header.prev_reply, 1);
  EXPECT_EQ(linked[1].header.prev_reply + linked[1].header.next_reply, 0);

  ASSERT_EQ(Run({"fix"}), 0) << Log();
  const std::vector<Read> fixed = Messages("ECHO.TWO");
  ASSERT_EQ(fixed.size(), 3u);
  for (const Read& r : fixed) {
    EXPECT_EQ(r.header.prev_reply + r.header.next_reply, 0) << "the links go with a rewrite";
    EXPECT_TRUE(r.header.attributes.echo_pending_export);
  }
  EXPECT_EQ(fixed[2].text, "Text of the second Two\r");
  // Every area the rewrite went through waits to be linked again.
  EXPECT_NE(node_.Read("LINK.LOG").find("ECHO.TWO"), std::string::npos);
}

// A further Kind needs its own branch in SetUp() and its own name here, since both treat anything
// but kEzycom as memory and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Stores, BaseSeam, ::testing::Values(Kind::kEzycom, Kind::kMemory),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kEzycom ? "Ezycom" : "Memory";
                         });

}  // namespace
}  // namespace quasp::test_support
