// Appending while another program appends to the same base: quasp's queued
// messages go after the other program's records, a resumed toss passes over
// them when it claims, and the semaphore is taken for every write.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "ezycom/bbs_semaphore.h"
#include "ezycom/message_base.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "platform/error.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace quasp::ezycom {
namespace {

using namespace std::string_literals;

class AppendTest : public ::testing::Test {
 protected:
  config::Settings settings_;
  config::AreaTable areas_;
  BaseFiles files_;
  void SetUp() override {
    files_.Serve(settings_, areas_);
    files_.CloseBase();
    frame::SetOutputMethodForTest(frame::kMono, 25);
    settings_.msgbase = "MB\\";
    dir_.MakeDir("MB/AREA1");
    setenv("QUASP_SEMAPHORE_WAIT", "0", 1);
  }
  void TearDown() override {
    files_.EndClaims();
    files_.CloseBase();
    unsetenv("QUASP_SEMAPHORE_WAIT");
  }

  // The current header as the tosser fills it for a message of `subject`.
  void SetHeader(const std::string& subject) {
    MessageHeader& h = files_.CurrentHeader();
    h = MessageHeader{};
    h.WhoTo = frame::ToLengthField("All", 36);
    h.WhoFrom = frame::ToLengthField("Kees", 36);
    h.Subject = frame::ToLengthField(subject, 73);
    h.PostDate = 0x5A8B7000;
  }
  int32_t Toss(const std::string& subject) {
    SetHeader(subject);
    return files_.AppendMessage(1, {subject + " text\r"}, NulCounted::kNo);
  }

  // What a BBS does: its text and header at the ends of the files as they are.
  void BbsAppends(const std::string& subject) {
    const std::string texts = dir_.Read("MB/AREA1/MSGT001.BBS");
    MessageHeader h;
    h.TextStart = static_cast<int32_t>(texts.size());
    h.TextLength = static_cast<int32_t>(subject.size() + 7);
    h.MsgAttr = kLocal;
    h.WhoTo = frame::ToLengthField("All", 36);
    h.WhoFrom = frame::ToLengthField("Sysop", 36);
    h.Subject = frame::ToLengthField(subject, 73);
    char bytes[kHeaderSize];
    EncodeHeader(h, bytes);
    dir_.Write("MB/AREA1/MSGT001.BBS", texts + subject + " typed\r" + '\0');
    dir_.Write("MB/AREA1/MSGH001.BBS",
               dir_.Read("MB/AREA1/MSGH001.BBS") + std::string(bytes, sizeof bytes));
  }

  // Subject and text of each record, in base order; every text must lie in
  // the file.
  std::vector<std::string> Messages() const {
    const std::string headers = dir_.Read("MB/AREA1/MSGH001.BBS");
    const std::string texts = dir_.Read("MB/AREA1/MSGT001.BBS");
    std::vector<std::string> out;
    for (size_t at = 0; at + kHeaderSize <= headers.size(); at += kHeaderSize) {
      const MessageHeader h =
          DecodeHeader(std::span<const char, kHeaderSize>(headers.data() + at, kHeaderSize));
      EXPECT_LE(static_cast<size_t>(h.TextStart) + h.TextLength, texts.size());
      out.push_back(
          frame::FromLengthField(h.Subject) + ": " +
          texts.substr(static_cast<size_t>(h.TextStart), static_cast<size_t>(h.TextLength)));
    }
    return out;
  }

  bool Logged(const std::string& text) const {
    return dir_.Read("QUASP.LOG").find(text) != std::string::npos;
  }

  test_support::TempDir dir_;
};

TEST_F(AppendTest, QueuedMessagesGoAfterRecordsTheBbsAppendedMeanwhile) {
  Toss("one");
  files_.FlushOpenBases();
  EXPECT_EQ(Toss("two"), 2);
  EXPECT_EQ(Toss("three"), 3);
  BbsAppends("bbs");  // between quasp's flushes
  files_.FlushOpenBases();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"one: one text\r", "bbs: bbs typed\r",
                                                  "two: two text\r", "three: three text\r"}));
  EXPECT_EQ(dir_.Read("MB/AREA1/MSGT001.BBS"),
            "one text\r\0bbs typed\r\0two text\r\0three text\r\0"s);
  // Once the base is as quasp last saw it, the next messages follow on.
  EXPECT_EQ(Toss("four"), 5);
  files_.CloseBase();
  EXPECT_EQ(Messages().back(), "four: four text\r");
  EXPECT_FALSE(dir_.Exists("MB/EZYMSG.NOW"));
}

TEST_F(AppendTest, AnotherProgramsSemaphoreHoldsBackEveryWrite) {
  Toss("one");
  dir_.Write("MB/EZYMSG.NOW", "");
  EXPECT_THROW(files_.FlushOpenBases(), platform::ProgramEnd);
  EXPECT_EQ(dir_.Read("MB/AREA1/MSGH001.BBS"), "");
  EXPECT_EQ(dir_.Read("MB/EZYMSG.NOW"), "");
  EXPECT_TRUE(Logged("The message base stays busy (EZYMSG.NOW)"));
  ::unlink((dir_.path() + "/MB/EZYMSG.NOW").c_str());
  files_.FlushOpenBases();  // the message waited, queued
  EXPECT_EQ(Messages(), (std::vector<std::string>{"one: one text\r"}));
}

TEST_F(AppendTest, HoldsNestAndSemaphoresOfGoneRunsAreKnown) {
  const std::string own = "quasp " + std::to_string(getpid()) + " " + platform::BootId() + "\r\n";
  {
    BbsSemaphoreHold outer(files_.semaphore());
    EXPECT_EQ(dir_.Read("MB/EZYMSG.NOW"), own);
    { BbsSemaphoreHold inner(files_.semaphore(), BbsSemaphoreHold::Durability::kSynced); }
    EXPECT_TRUE(dir_.Exists("MB/EZYMSG.NOW"));
    files_.semaphore().Wait();  // its own is no reason to wait
  }
  EXPECT_FALSE(dir_.Exists("MB/EZYMSG.NOW"));

  const struct {
    const char* name;
    std::string content;
    bool left;
  } cases[] = {
      {"gone process", "quasp 2147483646 " + platform::BootId() + "\r\n", true},
      {"earlier boot", "quasp 1 an-earlier-boot\r\n", true},
      {"the BBS's, empty", "", false},
      {"the BBS's, with text", "quasp-like BBS line\r\n", false},
  };
  for (const auto& c : cases) {
    dir_.Write("MB/EZYMSG.NOW", c.content);
    EXPECT_EQ(files_.semaphore().RemoveLeft(), c.left) << c.name;
    EXPECT_EQ(dir_.Exists("MB/EZYMSG.NOW"), !c.left) << c.name;
    if (c.left) {
      // A hold takes one over without waiting.
      dir_.Write("MB/EZYMSG.NOW", c.content);
      { BbsSemaphoreHold hold(files_.semaphore()); }
      EXPECT_FALSE(dir_.Exists("MB/EZYMSG.NOW")) << c.name;
    } else {
      EXPECT_THROW(BbsSemaphoreHold hold(files_.semaphore()), platform::ProgramEnd) << c.name;
    }
  }
  EXPECT_TRUE(Logged("EZYMSG.NOW left by an interrupted quasp run removed"));
  EXPECT_TRUE(Logged("EZYMSG.NOW left by an interrupted quasp run taken over"));
}

// The interrupted run stored "a" and "b" after its mark, the BBS one message
// between them: the resumed run claims both, passing over the BBS's, and
// stores "c" after all three.
TEST_F(AppendTest, ResumedTossPassesOverTheBbsRecordsBetweenItsOwn) {
  Toss("a");
  files_.FlushOpenBases();
  BbsAppends("bbs");
  Toss("b");
  files_.CloseBase();
  files_.BeginClaims({BaseMark{1, 0, 0}});
  EXPECT_EQ(Toss("a"), 1);
  EXPECT_EQ(Toss("b"), 3);
  EXPECT_EQ(Toss("c"), 4);
  files_.EndClaims();
  files_.CloseBase();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"a: a text\r", "bbs: bbs typed\r", "b: b text\r",
                                                  "c: c text\r"}));
}

// Stopped between writing texts and their records, then the BBS appended: the
// resumed run points the records at those texts instead of writing them
// again, and stores what was never written at the end. Text there that is no
// message's is counted in the log.
TEST_F(AppendTest, ResumedTossTakesBackTextsWrittenWithoutTheirRecords) {
  for (bool theirs : {true, false}) {
    SCOPED_TRACE(theirs);
    TearDown();
    dir_.Write("MB/AREA1/MSGH001.BBS", "");
    dir_.Write("MB/AREA1/MSGT001.BBS", "");
    SetUp();
    Toss("a");
    files_.CloseBase();
    const std::string headerless = theirs ? "b text\r\0c text\r\0"s : "cut sho"s;
    dir_.Write("MB/AREA1/MSGT001.BBS", dir_.Read("MB/AREA1/MSGT001.BBS") + headerless);
    BbsAppends("bbs");
    const std::string texts = dir_.Read("MB/AREA1/MSGT001.BBS");

    files_.BeginClaims({BaseMark{1, 0, 0}});
    Toss("a");
    Toss("b");
    Toss("c");
    Toss("d");
    files_.EndClaims();
    files_.CloseBase();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"a: a text\r", "bbs: bbs typed\r",
                                                    "b: b text\r", "c: c text\r", "d: d text\r"}));
    const std::string stored = (theirs ? ""s : "b text\r\0c text\r\0"s) + "d text\r\0"s;
    EXPECT_EQ(dir_.Read("MB/AREA1/MSGT001.BBS"), texts + stored);
    EXPECT_EQ(Logged("Base #1: 7 byte(s) of text an interrupted run wrote without a header lie "
                     "before another program's messages; the next FIX drops them"),
              !theirs);
  }
}

}  // namespace
}  // namespace quasp::ezycom
