// A BBS writing its bases while quasp works on them: the real binary tosses
// while a BBS appends (one that takes EZYMSG.NOW as Ezycom does, and one that
// ignores it and appends while quasp writes nothing), a FIX or a PACK is
// killed after its commit and the BBS appends before the next run, and a
// toss is killed between writing texts and their records, the BBS appending
// before it resumes. Every BBS message and every tossed message ends in its
// base once, whole, and EZYMSG.NOW is left neither by quasp nor for long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSemaphore = "msgbase/EZYMSG.NOW";
constexpr const char* kWaitLine =
    "Waiting for the BBS to finish writing the message base (EZYMSG.NOW)";

std::string BaseFile(char kind, int base) {
  return std::string("msgbase/AREA1/MSG") + kind + "00" + std::to_string(base) + ".BBS";
}

void AppendTo(const ScratchNode& node, const std::string& relative, const std::string& bytes) {
  std::ofstream(node.Path(relative), std::ios::binary | std::ios::app) << bytes;
}

// What a BBS does to add a message: its text and NUL at the end of the text
// file, then its header at the end of the header file.
void BbsAppends(const ScratchNode& node, int base, const std::string& subject) {
  RawMessage m;
  m.subject = subject;
  m.text = "Typed on the BBS: " + subject + "\r";
  m.start = static_cast<int32_t>(node.Read(BaseFile('T', base)).size());
  m.length = static_cast<int32_t>(m.text.size());
  AppendTo(node, BaseFile('T', base), m.text + '\0');
  AppendTo(node, BaseFile('H', base), RawHeaderRecord(m));
}

std::string TossedBody(int area, int i) {
  return "Tossed message " + std::to_string(area) + "/" + std::to_string(i) + "\r";
}

// `packets` packets of `per_packet` messages each, alternately for ECHO.ONE
// and ECHO.TWO, in TEMP.
void WritePackets(ScratchNode& node, int packets, int per_packet) {
  int n = 0;
  for (int p = 0; p < packets; ++p) {
    fido::PacketWriter writer = UplinkPacket();
    for (int i = 0; i < per_packet; ++i, ++n) {
      const int area = n % 2 + 1;
      writer.AddEcho(area == 1 ? "ECHO.ONE" : "ECHO.TWO", "All", "Kees de Vries",
                     "Toss " + std::to_string(n), TossedBody(area, n));
    }
    node.Write("temp/0000000" + std::to_string(p) + ".PKT", writer.Bytes());
  }
}

// "" when every record's text lies in the text file and the texts cover the
// file with nothing between them but the NUL after a text; else why not.
std::string WholeBase(const RawBase& files, const std::string& label) {
  if (files.header.size() % 186 != 0) return label + ": a partial record";
  std::vector<std::pair<size_t, size_t>> texts;
  for (const RawRead& m : ReadRawBase(files)) {
    if (!m.whole) return label + ": a text outside the file (" + m.subject + ")";
    texts.emplace_back(m.start, m.start + m.length);
  }
  std::sort(texts.begin(), texts.end());
  size_t end = 0;
  for (const auto& [start, stop] : texts) {
    if (start > end + 1 || (start == end + 1 && files.text[end] != '\0') || start < end) {
      return label + ": text without a record at " + std::to_string(end);
    }
    end = stop;
  }
  if (files.text.size() > end + 1) return label + ": text without a record at the end";
  return "";
}

// How often each subject occurs in the base.
std::map<std::string, int> Subjects(const ScratchNode& node, int base) {
  std::map<std::string, int> seen;
  for (const RawRead& m : ReadBase(node, base)) seen[m.subject] += 1;
  return seen;
}

bool Exited(int pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// The BBS adds a message to base 1 or 2 over and over while quasp tosses
// 1200 messages into them. Honouring EZYMSG.NOW, it takes the semaphore,
// waits until quasp has stopped to wait for it with messages queued, appends
// and lets go; ignoring it, it appends whenever quasp, stopped by SIGSTOP,
// holds no semaphore (is between two of its writes). Either way quasp's
// queued messages go after the BBS's.
TEST(BbsLive, TossWhileTheBbsAppends) {
  for (bool honours : {true, false}) {
    SCOPED_TRACE(honours ? "BBS honours EZYMSG.NOW" : "BBS ignores EZYMSG.NOW");
    ScratchNode node;
    MakeTossNode(node);
    node.MakeDir("msgbase/AREA1");
    for (int base : {1, 2}) {
      node.Write(BaseFile('H', base), "");
      node.Write(BaseFile('T', base), "");
      BbsAppends(node, base, "Before");
    }
    constexpr int kPackets = 4, kPerPacket = 300;
    WritePackets(node, kPackets, kPerPacket);

    const int pid = node.Start({"toss"});
    int status = 0;
    bool done = false;
    std::vector<std::pair<int, std::string>> appended;  // base, subject
    while (!done) {
      const int base = static_cast<int>(appended.size()) % 2 + 1;
      const std::string subject = "BBS " + std::to_string(appended.size());
      bool added = false;
      if (honours) {
        // Counted before the semaphore is taken: quasp may begin to wait,
        // and say so, at once.
        const int waits = Count(node.LogTexts(), kWaitLine);
        const int fd = open(node.Path(kSemaphore).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
          close(fd);
          while (!(done = Exited(pid, &status)) && Count(node.LogTexts(), kWaitLine) == waits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          BbsAppends(node, base, subject);
          added = true;
          const std::string one = node.Read(BaseFile('H', 1)), two = node.Read(BaseFile('H', 2));
          fs::remove(node.Path(kSemaphore));
          // Not again before quasp has written what it waited with.
          while (!done && node.Read(BaseFile('H', 1)) == one &&
                 node.Read(BaseFile('H', 2)) == two) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = Exited(pid, &status);
          }
        }
      } else {
        kill(pid, SIGSTOP);
        if (waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) break;
        if (!node.Exists(kSemaphore)) {  // quasp is between two of its writes
          BbsAppends(node, base, subject);
          added = true;
        }
        kill(pid, SIGCONT);
      }
      if (added) appended.emplace_back(base, subject);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      done = done || Exited(pid, &status);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::map<int, std::map<std::string, int>> expected;
    for (int base : {1, 2}) expected[base]["Before"] = 1;
    for (const auto& [base, subject] : appended) expected[base][subject] += 1;
    for (int n = 0; n < kPackets * kPerPacket; ++n)
      expected[n % 2 + 1]["Toss " + std::to_string(n)] = 1;
    bool interleaved = false;
    for (int base : {1, 2}) {
      EXPECT_EQ(WholeBase(ReadBaseFiles(node, base), "base " + std::to_string(base)), "");
      EXPECT_EQ(Subjects(node, base), expected[base]) << "base " << base;
      const std::vector<RawRead> messages = ReadBase(node, base);
      for (size_t k = 0; k + 1 < messages.size(); ++k) {
        const RawRead& m = messages[k];
        if (m.subject.starts_with("BBS ") && messages[k + 1].subject.starts_with("Toss ")) {
          interleaved = true;
        }
        if (m.subject.starts_with("Toss ")) {
          const int n = std::stoi(m.subject.substr(5));
          EXPECT_EQ(m.raw_text, TossedBody(base, n));
        }
      }
    }
    EXPECT_TRUE(interleaved) << appended.size()
                             << " BBS message(s), none in the middle of the toss";
    EXPECT_FALSE(node.Exists(kSemaphore));
    EXPECT_FALSE(node.Exists("msgbase/EZYMSG.QSP"));
  }
}

// KEEP, base 1: twelve messages, the fourth deleted, read up to the tenth.
// FIX drops the deleted one, PACK also the four oldest (it keeps eight):
// both move the pointer.
void MakeRewriteNode(ScratchNode& node) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase/AREA1"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", CrLf({"AREA KEEP", "BASE 1", "MSGSTOKEEP 8"}));
  std::vector<RawMessage> messages(12);
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].subject = "Old " + std::to_string(i + 1);
    messages[i].text = "Message " + std::to_string(i + 1) + "\r";
  }
  messages[3].attr |= 0x01;
  const RawBase base = BuildRawBase(messages);
  node.Write(BaseFile('H', 1), base.header);
  node.Write(BaseFile('T', 1), base.text);
  node.Write("msgbase/LASTCOMB.BBS", std::string("\0\0\x0A\0", 4));
}

bool QuaspsSemaphore(const ScratchNode& node) {
  return node.Exists(kSemaphore) && node.Read(kSemaphore).starts_with("quasp ");
}

// A FIX or a PACK killed after its commit, before the text file moved or
// between the two moves, holds EZYMSG.NOW (so a reader that honours it never
// sees new texts under old headers). A BBS that does not honour it appends a
// message; the next run, whatever its command, finishes the rewrite with the
// BBS's message at the end of the new base, then lets go of EZYMSG.NOW.
TEST(BbsLive, RewriteKilledAfterItsCommitKeepsWhatTheBbsAppended) {
  for (const char* command : {"FIX", "PACK"}) {
    SCOPED_TRACE(command);
    ScratchNode reference;
    MakeRewriteNode(reference);
    ASSERT_EQ(reference.Run({command}).status, 0);
    const RawBase rewritten = ReadBaseFiles(reference, 1);
    const std::string pointers = reference.Read("msgbase/LASTCOMB.BBS");
    ASSERT_NE(pointers, std::string("\0\0\x0A\0", 4));

    // The first call after the commit, and the first after the text file
    // moved, before the header file does.
    std::vector<int> points;
    for (int point = 1; points.size() < 2 && point < 200; ++point) {
      ScratchNode node;
      MakeRewriteNode(node);
      RunResult killed = RunWithFault(node, {command}, Fault::kKill, point);
      ASSERT_EQ(killed.status, 128 + 9) << point;
      if (!node.Exists("msgbase/AREA1/MSGH001.$$C")) continue;
      const bool text_moved = !node.Exists("msgbase/AREA1/MSGT001.$$$");
      if (points.empty() || (text_moved && points.size() == 1)) points.push_back(point);
    }
    ASSERT_EQ(points.size(), 2u);

    for (int point : points) {
      SCOPED_TRACE(point);
      ScratchNode node;
      MakeRewriteNode(node);
      ASSERT_EQ(RunWithFault(node, {command}, Fault::kKill, point).status, 128 + 9);
      EXPECT_TRUE(QuaspsSemaphore(node));
      BbsAppends(node, 1, "After the kill");

      RunResult next = node.Run({"stats"});
      ASSERT_EQ(next.status, 0) << next.output;
      RawMessage bbs;
      bbs.subject = "After the kill";
      bbs.text = "Typed on the BBS: After the kill\r";
      bbs.start = static_cast<int32_t>(rewritten.text.size());
      bbs.length = static_cast<int32_t>(bbs.text.size());
      EXPECT_EQ(node.Read(BaseFile('H', 1)), rewritten.header + RawHeaderRecord(bbs));
      EXPECT_EQ(node.Read(BaseFile('T', 1)), rewritten.text + bbs.text + '\0');
      EXPECT_EQ(node.Read("msgbase/LASTCOMB.BBS"), pointers);
      EXPECT_TRUE(
          Logged(node, "Base #1: 1 msg(s) another program added after the rewrite's commit kept."));
      EXPECT_TRUE(Logged(node, "Base #1: the rewrite an earlier run began is finished."));
      // Replaced by the next run's in one step: never gone before the base was whole.
      EXPECT_TRUE(Logged(node, "EZYMSG.NOW left by an interrupted quasp run taken over"));
      EXPECT_FALSE(node.Exists(kSemaphore));
      for (const auto& entry : fs::directory_iterator(node.Path("msgbase/AREA1"))) {
        EXPECT_EQ(entry.path().extension().string().find("$$"), std::string::npos)
            << entry.path().filename();
      }
    }
  }
}

// EZYMSG.NOW of a quasp run that was killed goes at the next start; one a
// live program holds (the BBS, or another quasp: this test's own process is
// one by its name) is waited for, and the run gives up after
// QUASP_SEMAPHORE_WAIT seconds with the packet left for later.
TEST(BbsLive, SemaphoreOfAKilledRunGoesOthersAreWaitedFor) {
  const std::string boot = platform::BootId();
  const struct {
    const char* name;
    std::string content;
    bool removed;
  } cases[] = {
      {"a killed run's", "quasp 2147483646 " + boot + "\r\n", true},
      {"a run of an earlier boot", "quasp " + std::to_string(getpid()) + " an-earlier-boot\r\n",
       !boot.empty()},
      {"a running quasp's", "quasp " + std::to_string(getpid()) + " " + boot + "\r\n", false},
      {"the BBS's", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchNode node;
    MakeTossNode(node);
    WritePackets(node, 1, 2);
    node.Write(kSemaphore, c.content);
    RunResult r = node.Run({"toss"}, {{"QUASP_SEMAPHORE_WAIT", "1"}});
    if (c.removed) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(Logged(node, "EZYMSG.NOW left by an interrupted quasp run removed"));
      EXPECT_FALSE(node.Exists(kSemaphore));
      EXPECT_EQ(ReadBase(node, 1).size(), 1u);
    } else {
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_TRUE(Logged(node, "The message base stays busy (EZYMSG.NOW)"));
      EXPECT_EQ(node.Read(kSemaphore), c.content);
      EXPECT_TRUE(node.Exists("temp/00000000.PKT"));
    }
  }
}

// A toss killed after writing a batch of texts, before their records: the
// texts lie in the base without records, EZYMSG.NOW is left. The BBS appends
// a message after them (it does not wait for a semaphore no run holds any
// more). The resumed toss removes the semaphore, claims nothing, points the
// records at the texts already written and stores the rest after the BBS's
// message: every message once, no text without its record.
TEST(BbsLive, TossKilledBetweenTextsAndRecordsThenTheBbsAppends) {
  auto setup = [](ScratchNode& node) {
    MakeTossNode(node);
    node.MakeDir("msgbase/AREA1");
    node.Write(BaseFile('H', 1), "");
    node.Write(BaseFile('T', 1), "");
    BbsAppends(node, 1, "Before");
    fido::PacketWriter writer = UplinkPacket();
    for (int i = 0; i < 120; ++i) {
      writer.AddEcho("ECHO.ONE", "All", "Kees de Vries", "Toss " + std::to_string(i),
                     TossedBody(1, i));
    }
    node.Write("temp/0000AAAA.PKT", writer.Bytes());
  };
  SweepScenario scenario{"toss", setup, {"toss"}, {}, {}, ""};
  // The first write of base 1's records that follows a write of its texts.
  long kill_at = 0;
  bool texts_written = false;
  for (const std::string& line : TraceCalls(scenario)) {
    std::istringstream in(line);
    long k = 0;
    std::string call, target;
    in >> k >> call >> target;
    if (call.find("write") == std::string::npos) continue;
    if (target.ends_with("/MSGT001.BBS")) texts_written = true;
    if (texts_written && target.ends_with("/MSGH001.BBS")) {
      kill_at = k;
      break;
    }
  }
  ASSERT_GT(kill_at, 0);

  ScratchNode node;
  setup(node);
  ASSERT_EQ(RunWithFault(node, {"toss"}, Fault::kKill, kill_at).status, 128 + 9);
  EXPECT_TRUE(QuaspsSemaphore(node));
  ASSERT_NE(WholeBase(ReadBaseFiles(node, 1), "killed"), "");  // texts without their records
  BbsAppends(node, 1, "After the kill");

  RunResult resumed = node.Run({"toss"});
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_TRUE(Logged(node, "EZYMSG.NOW left by an interrupted quasp run removed"));
  EXPECT_EQ(WholeBase(ReadBaseFiles(node, 1), "resumed"), "");
  std::map<std::string, int> expected = {{"Before", 1}, {"After the kill", 1}};
  for (int i = 0; i < 120; ++i) expected["Toss " + std::to_string(i)] = 1;
  EXPECT_EQ(Subjects(node, 1), expected);
  for (const RawRead& m : ReadBase(node, 1)) {
    if (m.subject.starts_with("Toss ")) {
      EXPECT_EQ(m.raw_text, TossedBody(1, std::stoi(m.subject.substr(5))));
    }
  }
  EXPECT_FALSE(node.Exists(kSemaphore));
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH002.BBS"));  // nothing went to DUPES
}

}  // namespace
}  // namespace quasp::test_support
