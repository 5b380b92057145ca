// FIX, PACK, LINK and STATS run by the real binary in a scratch node, on
// bases built byte by byte; a FIX and a PACK killed at every point of their
// rewrite, then run again, leave every base whole.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

namespace fs = std::filesystem;

// Builds a node that has areas but no messages yet; tests add bases with PutBase afterwards. The
// msgbase and temp directories must exist even if nothing is put in them, because LeftoverFiles
// iterates both and the filesystem iterators throw on a missing directory.
void MakeNode(ScratchNode& node, const std::string& area_cfg) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", area_cfg);
}

// Pads to three digits by keeping the tail of "000" plus the number: 7 gives "0007" and then
// "007", 250 gives "000250" and then "250". A base above 999 would lose its leading digits.
std::string Digits(int base) {
  std::string d = "000" + std::to_string(base);
  return d.substr(d.size() - 3);
}
// A directory holds a hundred bases. Taking one off before the division keeps base 100 in AREA1
// and puts base 101 first in AREA2.
std::string BaseDir(int base) { return "msgbase/AREA" + std::to_string((base - 1) / 100 + 1); }
std::string HeaderPath(int base) { return BaseDir(base) + "/MSGH" + Digits(base) + ".BBS"; }
std::string TextPath(int base) { return BaseDir(base) + "/MSGT" + Digits(base) + ".BBS"; }

// Writes the header and text as a pair and leaves the last-read word alone; a test that needs one
// calls PutLastRead as well.
void PutBase(ScratchNode& node, int base, const RawBase& files) {
  node.Write(HeaderPath(base), files.header);
  node.Write(TextPath(base), files.text);
}
RawBase GetBase(const ScratchNode& node, int base) {
  return {node.Read(HeaderPath(base)), node.Read(TextPath(base))};
}

// The last-read word of base n: after each group's combined-info word.
size_t LastReadOffset(int n) { return (n - 1) / 16 * 34 + 2 + (n - 1) % 16 * 2; }
// The offset skips one combined-info word for each group of 16 bases: base 7 lands at byte 14,
// base 17 at 34 + 2 = 36. The whole file is read, patched and written back, so the words of other
// bases survive.
void PutLastRead(ScratchNode& node, int base, int16_t value) {
  std::string file = node.Read("msgbase/LASTCOMB.BBS");
  // Grows the file just far enough to hold this word; the gap is zero bytes, which GetLastRead
  // gives back as 0 for the bases in between.
  if (file.size() < LastReadOffset(base) + 2) file.resize(LastReadOffset(base) + 2, '\0');
  // Low byte first; the mask makes the split work for negative values too.
  file[LastReadOffset(base)] = static_cast<char>(value & 0xFF);
  file[LastReadOffset(base) + 1] = static_cast<char>((value >> 8) & 0xFF);
  node.Write("msgbase/LASTCOMB.BBS", file);
}
int16_t GetLastRead(const ScratchNode& node, int base) {
  const std::string file = node.Read("msgbase/LASTCOMB.BBS");
  // A file that ends before this base's word counts as last-read 0, so the decode below stays
  // inside the string.
  if (file.size() < LastReadOffset(base) + 2) return 0;
  return platform::DecodeInt16(file.data() + LastReadOffset(base));
}

// The log texts from the first one equal to `from` on.
std::vector<std::string> LogFrom(const ScratchNode& node, const std::string& from) {
  std::vector<std::string> texts = node.LogTexts();
  // If `from` was never logged the iterator is the end and the result is empty, so the caller's
  // comparison fails instead of reading past the log.
  auto it = std::find(texts.begin(), texts.end(), from);
  return std::vector<std::string>(it, texts.end());
}

// Gathers what a finished or recovered rewrite must not leave: .$$$ files (new ones not yet
// committed) and .$$C files (committed, waiting to be moved) anywhere below msgbase.
std::vector<std::string> LeftoverFiles(const ScratchNode& node) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(node.Path("msgbase"))) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".$$$" || ext == ".$$C") left.push_back(entry.path().filename().string());
  }
  // Here the extension does not matter: any entry directly in temp counts as a leftover.
  for (const auto& entry : fs::directory_iterator(node.Path("temp"))) {
    left.push_back(entry.path().filename().string());
  }
  return left;
}

TEST(Fix, RebuildsADamagedBaseFromItsSoundMessages) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA FIDO.TEST", "BASE 7"}));
  // Each kind of damage has its own message: bad reply links in the second, a NUL in mid-text in
  // the third, an invalid subject length in the fourth, the deleted attribute in the fifth. The
  // sixth is sound and must survive behind two dropped ones.
  std::vector<RawMessage> m(6);
  m[0] = {.prev = 5, .next = 2, .text = "One\r"};
  m[1] = {.prev = -1, .text = "Two\r"};
  m[2] = {.text = std::string("Kept\0dropped\r", 13)};
  m[3] = {.subject_length = 80};
  m[4] = {.attr = 0x41};
  m[5] = {.text = "Six\r"};
  RawBase old_base = BuildRawBase(m);
  // Seven stray bytes mean the header file is no longer a whole number of 186-byte records, which
  // brings the "header file size incorrect" line in the log.
  old_base.header += std::string(7, 'x');
  PutBase(node, 7, old_base);
  // Last-read points at message 6, which becomes number 4 once messages 4 and 5 are dropped; hence
  // "LRP 6 -> 4" in the log and the 4 checked below.
  PutLastRead(node, 7, 6);

  RunResult run = node.Run({"FIX"});
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_EQ(
      LogFrom(node, "Fix function."),
      (std::vector<std::string>{"Fix function.", "FIDO.TEST, base #7, header file size incorrect.",
                                "Msg in FIDO.TEST, base #7, bad Prev/Next reply field.",
                                "Msg in FIDO.TEST, base #7, invalid Subject field size. [FATAL]",
                                "Packed FIDO.TEST, 6 -> 4 msg(s), LRP 6 -> 4 (dmgd base)",
                                "Fix complete, 6 msg(s) -> 4 msg(s)", "Quasp-Mirl complete."}))
      << run.output;
  // The kept messages with their links cleared, each text cut at its NUL
  // and ended by one of its own that its length counts.
  std::vector<RawMessage> kept = {m[0], m[1], m[2], m[5]};
  kept[2].text = "Kept";
  RawBase expected;
  // Lays the texts end to end with one NUL after each. All four happen to be 4 characters long, so
  // each length is 5 and the starts are 0, 5, 10 and 15. Start and length must be set before
  // RawHeaderRecord encodes the message.
  for (RawMessage& k : kept) {
    k.prev = k.next = 0;
    k.start = static_cast<int32_t>(expected.text.size());
    k.length = static_cast<int32_t>(k.text.size()) + 1;
    expected.text += k.text + '\0';
    expected.header += RawHeaderRecord(k);
  }
  const RawBase now = GetBase(node, 7);
  EXPECT_EQ(now.header, expected.header);
  EXPECT_EQ(now.text, expected.text);
  EXPECT_EQ(GetLastRead(node, 7), 4);
  // The rewrite cleared the reply links, so the area is put on the list that LINK works through;
  // see the Link test below.
  EXPECT_EQ(node.Read("LINK.LOG"), "FIDO.TEST\r\n");
  EXPECT_TRUE(LeftoverFiles(node).empty());
}

TEST(Pack, TrimsToTheLimitAndInvalidatesTheIndexFiles) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA FIDO.TEST", "BASE 1", "MSGSTOKEEP 200", "AREA SMALL", "BASE 2"}));
  std::vector<RawMessage> m(250);
  for (size_t i = 0; i < m.size(); ++i) m[i].text = "Message " + std::to_string(i + 1) + "\r";
  PutBase(node, 1, BuildRawBase(m));
  const RawBase small = BuildRawBase(std::vector<RawMessage>(m.begin(), m.begin() + 150));
  PutBase(node, 2, small);
  // PACK drops the 50 oldest of 250 messages, so message 51 becomes the first and last-read 230
  // becomes 230 - 50 = 180.
  PutLastRead(node, 1, 230);
  node.Write("msgbase/MSGFAST.BBS", "stale index");
  node.Write("msgbase/MSGCOUNT.BBS", "stale counts");

  RunResult run = node.Run({"PACK"});
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_EQ(LogFrom(node, "Pack function."),
            (std::vector<std::string>{
                "Pack function.", "Packed FIDO.TEST, 250 -> 200 msg(s), LRP 230 -> 180",
                "Pack complete, 400 msg(s) -> 350 msg(s)", "Quasp-Mirl complete."}));
  const std::vector<RawRead> kept = ReadRawBase(GetBase(node, 1));
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front().text, "Message 51\r");
  EXPECT_EQ(kept.back().text, "Message 250\r");
  EXPECT_EQ(GetLastRead(node, 1), 180);
  EXPECT_EQ(GetBase(node, 2).header, small.header);  // within its limit: untouched
  EXPECT_EQ(GetBase(node, 2).text, small.text);
  // The two index files are treated differently: MSGFAST.BBS is emptied but stays, MSGCOUNT.BBS is
  // deleted. The Exists check tells an emptied file from a removed one.
  EXPECT_EQ(node.Read("msgbase/MSGFAST.BBS"), "");
  EXPECT_TRUE(node.Exists("msgbase/MSGFAST.BBS"));
  EXPECT_FALSE(node.Exists("msgbase/MSGCOUNT.BBS"));
  // SMALL was not rewritten, so it is not listed for linking.
  EXPECT_EQ(node.Read("LINK.LOG"), "FIDO.TEST\r\n");
}

// Two hundred messages with reply links, NULs in mid-text and deleted
// ones; PACK keeps 150 of them.
std::vector<RawMessage> SweepMessages() {
  std::vector<RawMessage> m(200);
  for (size_t i = 0; i < m.size(); ++i) {
    // The filler runs from 0 to 299 characters, so texts differ in length and a wrong start or
    // length in the new header shows up.
    m[i].text = "Message " + std::to_string(i + 1) + "\r" + std::string(i * 7 % 300, 'x') + "\r";
    // The explicit length of 5 is needed: without it the string would end at its leading NUL and
    // add nothing.
    if (i % 13 == 0) m[i].text += std::string("\0tail", 5);
    // Links are message numbers counted from 1, with 0 for none. The first message gets prev 0 and
    // next 2; the last gets prev 199 and next 0, since 201 is past the end.
    m[i].prev = static_cast<int16_t>(i);
    m[i].next = static_cast<int16_t>(i + 2 <= m.size() ? i + 2 : 0);
  }
  // One deleted message lies in the old part that PACK trims, the other among the newest 150.
  m[20].attr = 0x41;
  m[179].attr = 0x41;
  return m;
}

// A rewrite killed at each of its file-changing calls in turn: after the
// kill the base is the old one, or a committed new one waiting to be moved;
// the next run leaves exactly the base an uninterrupted run makes, every
// message readable, and no temporary file.
void SweepKills(const std::string& command) {
  const std::string area_cfg = CrLf({"AREA SWEEP", "BASE 5", "MSGSTOKEEP 150"});
  const RawBase old_base = BuildRawBase(SweepMessages());

  ScratchNode reference;
  MakeNode(reference, area_cfg);
  PutBase(reference, 5, old_base);
  ASSERT_EQ(reference.Run({command}).status, 0);
  const RawBase new_base = GetBase(reference, 5);
  // A command that changed nothing would make the old and new base the same, and the sweep below
  // would prove nothing.
  ASSERT_NE(new_base.header, old_base.header);

  // These counts show that the kills really fell on both sides of the commit; without them a sweep
  // that missed one phase could still pass.
  int committed_points = 0, old_points = 0;
  // The number of file-changing calls is not known beforehand, so the loop has no bound: it ends
  // when the chosen point lies beyond the last call and the run finishes with status 0. Each point
  // starts from a fresh node, so nothing carries over from the kill before.
  for (int point = 1;; ++point) {
    ScratchNode node;
    MakeNode(node, area_cfg);
    PutBase(node, 5, old_base);
    RunResult killed = RunWithFault(node, {command}, Fault::kKill, point);
    if (killed.status == 0) break;  // past the last call
    // 128 + 9 is the usual exit status for a process ended by signal 9, SIGKILL. Any other status
    // means the run failed by itself.
    ASSERT_EQ(killed.status, 128 + 9) << command << " point " << point << killed.output;
    const RawBase after_kill = GetBase(node, 5);
    // While this committed header waits, the text may already be the new one beside the old
    // header. Such a mixed pair is allowed only in this state; otherwise the base must be wholly
    // old or wholly new.
    const bool committed = node.Exists(BaseDir(5) + "/MSGH005.$$C");
    committed_points += committed;
    old_points += after_kill.header == old_base.header && after_kill.text == old_base.text;
    EXPECT_TRUE(committed ||
                (after_kill.header == old_base.header && after_kill.text == old_base.text) ||
                (after_kill.header == new_base.header && after_kill.text == new_base.text))
        << command << " point " << point;

    RunResult rerun = node.Run({command});
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    const RawBase after = GetBase(node, 5);
    EXPECT_EQ(after.header, new_base.header) << command << " point " << point;
    EXPECT_EQ(after.text, new_base.text) << command << " point " << point;
    for (const RawRead& message : ReadRawBase(after)) {
      EXPECT_TRUE(message.whole) << command << " point " << point;
    }
    EXPECT_TRUE(LeftoverFiles(node).empty()) << command << " point " << point;
  }
  // Killed before the commit, while the new base is written, and after it,
  // between the moves.
  EXPECT_GT(old_points, 10) << command;
  EXPECT_GE(committed_points, 3) << command;
}

TEST(RewriteSweep, FixKilledAtEveryPoint) { SweepKills("FIX"); }
TEST(RewriteSweep, PackKilledAtEveryPoint) { SweepKills("PACK"); }

// The bases live on a small tmpfs that the copy of a large base overflows.
TEST(RewriteDiskFull, OldBaseStaysAndTheRunFails) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA BIG", "BASE 1"}));
  // The mount goes over the empty msgbase directory, so it must come after MakeNode and before
  // PutBase, or the base would be hidden beneath it.
  const std::string disk = node.Path("msgbase");
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  // 60 texts of 10,000 characters take about 600,000 bytes. That fits once in the 1 MiB (1,048,576
  // bytes) of the tmpfs, but a second copy beside it does not, so the rewrite runs out of room
  // partway.
  std::vector<RawMessage> m(60);
  for (size_t i = 0; i < m.size(); ++i)
    m[i].text = std::string(10000, static_cast<char>('a' + i % 26));
  const RawBase old_base = BuildRawBase(m);
  PutBase(node, 1, old_base);

  RunResult run = node.Run({"FIX"});
  // The base and the leftovers are read before the unmount, because the files on the tmpfs go away
  // with it.
  const RawBase after = GetBase(node, 1);
  std::vector<std::string> left = LeftoverFiles(node);
  umount2(disk.c_str(), MNT_DETACH);

  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Runtime error #61"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Detail: Disk full"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("File: "), std::string::npos) << run.output;
  EXPECT_EQ(after.header, old_base.header);
  EXPECT_EQ(after.text, old_base.text);
  EXPECT_TRUE(left.empty());
}

TEST(RewriteBbsBusy, BasesAndIndexFilesWaitForTheBbs) {
  for (const char* command : {"FIX", "PACK"}) {
    ScratchNode node;
    // A limit of 2 for five messages, one of them deleted, gives the commands something to change,
    // so a base left as it was shows that they held back.
    MakeNode(node, CrLf({"AREA BUSY", "BASE 1", "MSGSTOKEEP 2"}));
    std::vector<RawMessage> m(5);
    m[1].attr = 0x41;
    const RawBase old_base = BuildRawBase(m);
    PutBase(node, 1, old_base);
    node.Write("msgbase/MSGFAST.BBS", "index");
    // The presence of EZYMSG.NOW marks the message base as in use; the file is empty. Nothing
    // removes it here, so the run gives up after the shortened wait and ends with status 1.
    node.Write("msgbase/EZYMSG.NOW", "");
    RunResult busy = node.Run({command}, {{"QUASP_SEMAPHORE_WAIT", "1"}});
    EXPECT_EQ(busy.status, 1) << command << busy.output;
    const std::vector<std::string> log = node.LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "The message base stays busy (EZYMSG.NOW)"),
              log.end())
        << command;
    EXPECT_EQ(GetBase(node, 1).header, old_base.header) << command;
    EXPECT_EQ(GetBase(node, 1).text, old_base.text) << command;
    // PACK would otherwise empty this file, as the Pack test shows; the wait has to cover the
    // index files as well as the bases.
    EXPECT_EQ(node.Read("msgbase/MSGFAST.BBS"), "index") << command;
    EXPECT_TRUE(LeftoverFiles(node).empty()) << command;
  }
}

// Whatever the next command is, a base left half replaced by a killed rewrite
// is put right first: a committed pair is moved into place, an uncommitted
// one deleted.
TEST(RewriteRecovery, EveryRunFinishesWhatAKilledRewriteLeft) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA MOVED", "BASE 1", "AREA KEPT", "BASE 2"}));
  const RawBase old_base = BuildRawBase(std::vector<RawMessage>(4));
  const RawBase new_base = BuildRawBase(std::vector<RawMessage>(2));
  // Base 1: committed, the text already moved, the header not yet.
  node.Write(HeaderPath(1), old_base.header);
  node.Write(TextPath(1), new_base.text);
  // Only the header still waits under its committed name. Recovery has to finish from this half
  // alone and must not take the missing text file for an uncommitted rewrite.
  node.Write(BaseDir(1) + "/MSGH001.$$C", new_base.header);
  // Base 2: killed while the new files were written.
  PutBase(node, 2, old_base);
  node.Write(BaseDir(2) + "/MSGH002.$$$", "half");
  node.Write(BaseDir(2) + "/MSGT002.$$$", "half");

  // AREAFILE is neither FIX nor PACK, so the repair cannot come from simply doing the rewrite
  // again.
  RunResult run = node.Run({"AREAFILE"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(GetBase(node, 1).header, new_base.header);
  EXPECT_EQ(GetBase(node, 1).text, new_base.text);
  EXPECT_EQ(GetBase(node, 2).header, old_base.header);
  EXPECT_EQ(GetBase(node, 2).text, old_base.text);
  EXPECT_TRUE(LeftoverFiles(node).empty());
  const std::vector<std::string> log = node.LogTexts();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "Base #1: the rewrite an earlier run began is finished."),
      log.end());
}

TEST(Link, FlaggedAreasAreLinkedAndTheListGoes) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA ONE", "BASE 1", "AREA TWO", "BASE 2"}));
  std::vector<RawMessage> m(9);
  // Every subject differs at first, so the three set below are the only ones that can form a
  // thread. They differ in case and in the "Re:" prefix, which linking must ignore.
  for (size_t i = 0; i < m.size(); ++i) m[i].subject = "Topic " + std::to_string(i);
  m[0].subject = "Hello";
  m[3].subject = "RE: hello";
  m[8].subject = "Re: HELLO";
  PutBase(node, 1, BuildRawBase(m));
  PutBase(node, 2, BuildRawBase(m));
  node.Write("LINK.LOG", CrLf({"ONE"}));

  ASSERT_EQ(node.Run({"LINK"}).status, 0);
  const std::vector<RawRead> one = ReadRawBase(GetBase(node, 1));
  // Array indexes count from 0 but links from 1: indexes 0, 3 and 8 are messages 1, 4 and 9,
  // giving the chain 1, 4, 9 in both directions.
  EXPECT_EQ(one[0].next, 4);
  EXPECT_EQ(one[3].prev, 1);
  EXPECT_EQ(one[3].next, 9);
  EXPECT_EQ(one[8].prev, 4);
  EXPECT_EQ(ReadRawBase(GetBase(node, 2))[3].prev, 0);  // not flagged
  EXPECT_FALSE(node.Exists("LINK.LOG"));
  EXPECT_EQ(LogFrom(node, "Link function."),
            (std::vector<std::string>{"Link function.", "Linking ONE, 9 msg(s)", "Link complete.",
                                      "Quasp-Mirl complete."}));

  // LINK.LOG is gone by now, so this run shows that LINKALL needs no list: area TWO, skipped
  // before, gets its links.
  ASSERT_EQ(node.Run({"LINKALL"}).status, 0);
  EXPECT_EQ(ReadRawBase(GetBase(node, 2))[3].prev, 1);
  EXPECT_EQ(LogFrom(node, "Link/all function."),
            (std::vector<std::string>{"Link/all function.", "Linking ONE, 9 msg(s)",
                                      "Linking TWO, 9 msg(s)", "18 msg(s) total in messagebase.",
                                      "Link/all complete.", "Quasp-Mirl complete."}));
}

std::string Stats16(std::initializer_list<int> words) {
  std::string s;
  for (int w : words) platform::PutFixed16(&s, static_cast<uint16_t>(w));
  return s;
}
// One area's record is 32 bytes: three 16-bit words for the date, three 32-bit counts and 14 zero
// bytes.
std::string StatsRecord(int day, int month, int year, int tossed, int scanned, int dupes) {
  std::string r = Stats16({day, month, year});
  for (int v : {tossed, scanned, dupes}) platform::PutFixed32(&r, static_cast<uint32_t>(v));
  return r + std::string(14, '\0');
}

TEST(Stats, ReportFromTheStatisticsFile) {
  ScratchNode node;
  MakeNode(node, CrLf({"AREA FIDO.TEST", "BASE 1", "AREA QUIET.ECHO", "BASE 2", "AREA DUPES",
                       "BASE 3", "AREA LOCAL_STUFF", "BASE 4"}));
  // The file opens with the start date as three words, then a record of zeros, then the records of
  // bases 1 to 4 in order. The last two have counts, yet DUPES and LOCAL_STUFF must not show in
  // the report: its totals are 42 + 5 = 47, 3 and 1.
  std::string stats = Stats16({1, 7, 2026}) + StatsRecord(0, 0, 0, 0, 0, 0);
  stats += StatsRecord(20, 12, 2026, 42, 3, 1);
  stats += StatsRecord(20, 11, 2026, 5, 0, 0);
  stats += StatsRecord(20, 12, 2026, 9, 9, 9);
  stats += StatsRecord(20, 12, 2026, 1, 1, 1);
  node.Write("AREASTAT.QSP", stats);
  // The report is compared whole, so a tail of this longer file left behind the new text would
  // fail the check.
  node.Write("STAT.TXT",
             "an old report that is longer than the new one will be" + std::string(2000, '.'));

  ASSERT_EQ(node.Run({"STATS"}).status, 0);
  // QUIET.ECHO last tossed on 20 November, 31 days before the report's end date, and is marked
  // dead; FIDO.TEST, one day before it, is not.
  EXPECT_EQ(node.Read("STAT.TXT"),
            CrLf({"   Quasp-Mirl echomail area statistics, from 01-Jul-26 to 21-Dec-2026.", "",
                  "AreaTag                                  Last Toss    Toss   Scan   Dupe",
                  "---------------------------------------  ---------  ------  -----  -----",
                  "FIDO.TEST..............................  20-Dec-26      42      3      1",
                  "QUIET.ECHO.............................  20-Nov-26       5      0      0 *Dead*",
                  "---------------------------------------  ---------  ------  -----  -----",
                  "2 echomail area(s)                                      47      3      1"}));
  EXPECT_EQ(node.Read("AREASTAT.QSP"), stats);  // read, never reset
}

}  // namespace
}  // namespace quasp::test_support
