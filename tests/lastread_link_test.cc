// The real binary on last-read pointers and reply threads: FIX and PACK keep
// each pointer on the message the reader read last, whatever they drop, also
// when killed or cut off by a full disk, and write no other word of
// LASTCOMB.BBS; LINK threads equal subjects only, not subjects that merely
// share a hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/string_hash.h"
#include "platform/coding.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scratch_node.h"

namespace quasp::test_support {
namespace {

// Path from the node's root. A group in it is 34 bytes, one info word and sixteen pointers, so
// base 16 has its word at offset 32 and base 17 at 36, past the next group's info word.
constexpr const char* kLastComb = "msgbase/LASTCOMB.BBS";

// Writes the standard configuration first, then the directories, then AREA.CFG inside one of them.
// Message bases are left to PutBase, so a node fresh from here has areas without any mail.
void MakeNode(ScratchNode& node, const std::string& area_cfg) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(dir);
  }
  node.Write("system/AREA.CFG", area_cfg);
}

// Directories hold a hundred bases each and file names carry the last three digits: base 7 goes to
// AREA1/MSGH007.BBS, base 100 to AREA1/MSGH100.BBS and base 101 to AREA2/MSGH101.BBS.
void PutBase(ScratchNode& node, int base, const RawBase& files) {
  const std::string dir = "msgbase/AREA" + std::to_string((base - 1) / 100 + 1);
  std::string digits = "00" + std::to_string(base);
  digits = digits.substr(digits.size() - 3);
  node.Write(dir + "/MSGH" + digits + ".BBS", files.header);
  node.Write(dir + "/MSGT" + digits + ".BBS", files.text);
}

// Base n's last-read word: after its group's combined-info word.
size_t LastReadOffset(int n) { return (n - 1) / 16 * 34 + 2 + (n - 1) % 16 * 2; }
// Stores the pointer low byte first, in place. The string must already reach past the word, since
// indexing does not grow it.
void SetWord(std::string& file, int base, uint16_t value) {
  file[LastReadOffset(base)] = static_cast<char>(value & 0xFF);
  file[LastReadOffset(base) + 1] = static_cast<char>(value >> 8);
}
// Reads back what SetWord stores; for base 13 that is bytes 26 and 27. The file must be long
// enough to hold them.
uint16_t Word(const std::string& file, int base) {
  return platform::DecodeFixed16(file.data() + LastReadOffset(base));
}

// A LASTCOMB.BBS whose every byte is set, so a word written where it should
// not be shows.
std::string PatternedLastComb() {
  // 176 bytes: four whole groups and 40 bytes more, so there is plenty beyond the bases the cases
  // use, all of which lie in the first group.
  std::string file(4 * 34 + 40, '\0');
  // No byte comes out zero: i * 7 has 0xA5 as its low byte first at i = 243, past the end of the
  // file. A stray zero word therefore differs from the pattern too.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(0xA5 ^ (i * 7));
  return file;
}

// Message numbers in both lists count from 1, as last-read pointers do. Each text carries the
// message's original number, which still identifies it after a rewrite has renumbered the base.
std::vector<RawMessage> Messages(int count, const std::vector<int>& damaged,
                                 const std::vector<int>& deleted) {
  std::vector<RawMessage> m(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    m[static_cast<size_t>(i)].text = "Message " + std::to_string(i + 1) + "\r";
  for (int k : damaged) m[static_cast<size_t>(k - 1)].start = 99999999;  // past the end: fatal
  // Sets only the deleted bit and keeps the attributes a RawMessage starts with.
  for (int k : deleted) m[static_cast<size_t>(k - 1)].attr |= 0x01;
  return m;
}

// Collects the lines in log order over the whole log, so a caller that wants one run's lines must
// empty the log before that run.
std::vector<std::string> PackedLines(const ScratchNode& node) {
  std::vector<std::string> lines;
  for (const std::string& text : node.LogTexts()) {
    if (text.starts_with("Packed ")) lines.push_back(text);
  }
  return lines;
}

// One base before and after a run. The expected pointer is the number of kept messages up to and
// including the old one; a pointer one past the last message stays one past the last kept message.
struct PointerCase {
  const char* name;
  int messages;
  int16_t keep;  // MSGSTOKEEP, 0 for none
  std::vector<int> damaged, deleted;
  // The first is written to LASTCOMB.BBS before the run, the second is expected there afterwards.
  uint16_t old_lrp, new_lrp;
  const char* packed;  // the area's "Packed" line after the tag, "" for none
};

// Each case on a base of its own (bases 1, 2, ...), tagged LR.<base>.
void SetUpCases(ScratchNode& node, const std::vector<PointerCase>& cases, std::string* lastcomb) {
  // The configuration and all pointers are put together first, because MakeNode must lay out the
  // node with its final AREA.CFG before the base files go in.
  std::vector<std::string> cfg;
  *lastcomb = PatternedLastComb();
  for (size_t i = 0; i < cases.size(); ++i) {
    const int base = static_cast<int>(i) + 1;
    cfg.push_back("AREA LR." + std::to_string(base));
    cfg.push_back("BASE " + std::to_string(base));
    // A case with 0 gets no MSGSTOKEEP line at all, rather than a line saying 0.
    if (cases[i].keep) cfg.push_back("MSGSTOKEEP " + std::to_string(cases[i].keep));
    SetWord(*lastcomb, base, cases[i].old_lrp);
  }
  MakeNode(node, CrLf(cfg));
  for (size_t i = 0; i < cases.size(); ++i) {
    const PointerCase& c = cases[i];
    PutBase(node, static_cast<int>(i) + 1,
            BuildRawBase(Messages(c.messages, c.damaged, c.deleted)));
  }
  // The same bytes go back to the caller through lastcomb, as the starting point ExpectPointers
  // compares against.
  node.Write(kLastComb, *lastcomb);
}

// The pointers and lines the run left: LASTCOMB.BBS is the file as it was,
// but for the words that moved.
void ExpectPointers(const ScratchNode& node, const std::vector<PointerCase>& cases,
                    std::string lastcomb, const std::string& run) {
  // Works on its own copy of the old file: each expected pointer is patched into it, and the
  // result must equal the file on disk byte for byte. That catches writes to info words, unused
  // pointers and the tail as well.
  const std::string now = node.Read(kLastComb);
  const std::vector<std::string> packed = PackedLines(node);
  for (size_t i = 0; i < cases.size(); ++i) {
    const PointerCase& c = cases[i];
    const int base = static_cast<int>(i) + 1;
    EXPECT_EQ(Word(now, base), c.new_lrp) << run << ": " << c.name;
    SetWord(lastcomb, base, c.new_lrp);
    // The comma and blank end the tag, so that LR.1 does not also match the lines of LR.10 to
    // LR.13.
    const std::string prefix = "Packed LR." + std::to_string(base) + ", ";
    std::string line;
    for (const std::string& l : packed) {
      if (l.starts_with(prefix)) line = l.substr(prefix.size());
    }
    // With no matching line this stays empty, which is how a case says that its area must not be
    // reported as packed.
    EXPECT_EQ(line, c.packed) << run << ": " << c.name;
  }
  EXPECT_EQ(now, lastcomb) << run << ": a word no rewrite moved was written";
}

TEST(LastRead, FixKeepsEachPointerOnItsMessageRunAfterRun) {
  // In the case with damage and deletions around the pointer, messages 2, 4, 6 and 8 go. Of the
  // six left, 1, 3 and 5 lie at or before old pointer 6, so it becomes 3. Sound bases keep even a
  // pointer past their end, as with pointer 3 on an empty base.
  const std::vector<PointerCase> cases = {
      {"sound base", 10, 0, {}, {}, 5, 5, ""},
      {"sound, pointer 0", 10, 0, {}, {}, 0, 0, ""},
      {"sound, pointer 1", 10, 0, {}, {}, 1, 1, ""},
      {"sound, pointer = count", 10, 0, {}, {}, 10, 10, ""},
      {"sound, pointer = count + 1", 10, 0, {}, {}, 11, 11, ""},
      {"sound, empty base", 0, 0, {}, {}, 3, 3, ""},
      {"damaged before the pointer",
       10,
       0,
       {3},
       {},
       5,
       4,
       "10 -> 9 msg(s), LRP 5 -> 4 (dmgd base)"},
      {"damaged after the pointer", 10, 0, {7}, {}, 5, 5, "10 -> 9 msg(s) (dmgd base)"},
      {"damaged at the pointer", 10, 0, {5}, {}, 5, 4, "10 -> 9 msg(s), LRP 5 -> 4 (dmgd base)"},
      {"damaged and deleted around it",
       10,
       0,
       {2, 8},
       {4, 6},
       6,
       3,
       "10 -> 6 msg(s), LRP 6 -> 3 (dmgd base)"},
      {"pointer 1 on a damaged message",
       10,
       0,
       {1},
       {},
       1,
       0,
       "10 -> 9 msg(s), LRP 1 -> 0 (dmgd base)"},
      {"pointer = count, last damaged",
       10,
       0,
       {10},
       {},
       10,
       9,
       "10 -> 9 msg(s), LRP 10 -> 9 (dmgd base)"},
      {"pointer = count + 1", 10, 0, {2}, {}, 11, 10, "10 -> 9 msg(s), LRP 11 -> 10 (dmgd base)"},
  };
  ScratchNode node;
  std::string lastcomb;
  SetUpCases(node, cases, &lastcomb);

  RunResult run = node.Run({"FIX"});
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectPointers(node, cases, lastcomb, "first FIX");

  // Now every base is sound: the next runs move nothing.
  std::vector<PointerCase> sound = cases;
  // The first run's results become both the start and the expectation of the later runs, so a
  // pointer that is moved a second time shows up as a difference.
  for (PointerCase& c : sound) {
    c.old_lrp = c.new_lrp;
    c.packed = "";
  }
  const std::string after_first = node.Read(kLastComb);
  for (const char* which : {"second FIX", "third FIX"}) {
    // Without emptying the log, the first run's "Packed" lines would still be found and fail the
    // cases that now expect none.
    node.Write("QUASP.LOG", "");
    run = node.Run({"FIX"});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectPointers(node, sound, after_first, which);
    // ExpectPointers looks only at lines that begin with "Packed"; this covers a pointer move
    // reported in any other line.
    for (const std::string& text : node.LogTexts()) {
      EXPECT_EQ(text.find("LRP"), std::string::npos) << which << ": " << text;
    }
  }
}

// Keeping 15 of 41 drops messages 1 to 26, so pointer 31 becomes 5 and anything up to 26 becomes
// 0. Deleted messages count towards the 15: with 35 deleted, 27 to 41 are kept less that one,
// leaving 14 and not 15.
TEST(LastRead, PackKeepsTheLastReadMessageWhenItTrims) {
  const std::vector<PointerCase> cases = {
      // Old message 31 is new message 5.
      {"41 kept to 15, pointer 31", 41, 15, {}, {}, 31, 5, "41 -> 15 msg(s), LRP 31 -> 5"},
      {"trimmed across the pointer", 41, 15, {}, {}, 20, 0, "41 -> 15 msg(s), LRP 20 -> 0"},
      {"pointer on the last trimmed", 41, 15, {}, {}, 26, 0, "41 -> 15 msg(s), LRP 26 -> 0"},
      {"pointer on the first kept", 41, 15, {}, {}, 27, 1, "41 -> 15 msg(s), LRP 27 -> 1"},
      {"pointer 0", 41, 15, {}, {}, 0, 0, "41 -> 15 msg(s)"},
      {"pointer 1", 41, 15, {}, {}, 1, 0, "41 -> 15 msg(s), LRP 1 -> 0"},
      {"pointer = count", 41, 15, {}, {}, 41, 15, "41 -> 15 msg(s), LRP 41 -> 15"},
      {"pointer = count + 1", 41, 15, {}, {}, 42, 16, "41 -> 15 msg(s), LRP 42 -> 16"},
      {"trimmed, deleted after the pointer",
       41,
       15,
       {},
       {35},
       31,
       5,
       "41 -> 14 msg(s), LRP 31 -> 5 (deld msgs)"},
      {"trimmed, deleted before the pointer",
       41,
       15,
       {},
       {29},
       31,
       4,
       "41 -> 14 msg(s), LRP 31 -> 4 (deld msgs)"},
      {"deleted at the pointer, no limit",
       20,
       0,
       {},
       {8},
       8,
       7,
       "20 -> 19 msg(s), LRP 8 -> 7 (deld msgs)"},
      {"within its limit: left alone", 20, 30, {}, {}, 8, 8, ""},
  };
  ScratchNode node;
  std::string lastcomb;
  SetUpCases(node, cases, &lastcomb);

  RunResult run = node.Run({"PACK"});
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectPointers(node, cases, lastcomb, "PACK");
  // The message each moved pointer names is the one it named before.
  const std::vector<RawRead> first = ReadBase(node, 1);
  // Must stop the test on failure, as the next line indexes the fifth message.
  ASSERT_EQ(first.size(), 15u);
  EXPECT_EQ(first[5 - 1].text, "Message 31\r");
}

// A rewrite under the crash sweep: killed before any file-changing call, or
// cut off by a full disk from any call on, then run again with room. The
// pointer ends where an undisturbed run puts it, moved once, and no file of
// the rewrite is left.
void SweepPointer(const std::string& command, Fault fault) {
  // The dropped messages 3 and 30 both lie before pointer 33, so the rewrite has to move it. The
  // last two values are not checked here: the undisturbed reference run supplies the expected
  // pointer and header, for FIX and PACK alike.
  const std::vector<PointerCase> cases = {{"moved", 41, 15, {30}, {3}, 33, 0, ""}};
  ScratchNode reference;
  std::string lastcomb;
  SetUpCases(reference, cases, &lastcomb);
  ASSERT_EQ(reference.Run({command}).status, 0);
  const uint16_t moved = Word(reference.Read(kLastComb), 1);
  const std::string header = ReadBaseFiles(reference, 1).header;
  const SweepScenario scenario{
      "pointer " + command,
      [cases](ScratchNode& node) {
        std::string unused;
        SetUpCases(node, cases, &unused);
      },
      {command},
      {},
      [moved, header](const ScratchNode& node, const RunResult& rerun) -> std::string {
        // An empty string means the point passed; any other text is the reason it is reported
        // with. The exit status comes first, since a failed rerun explains the differences that
        // would follow.
        if (rerun.status != 0) return "rerun ended with " + std::to_string(rerun.status);
        if (ReadBaseFiles(node, 1).header != header) return "base is not the rewritten one";
        const uint16_t now = Word(node.Read(kLastComb), 1);
        // A pointer adjusted both before the interruption and again by the rerun would end up too
        // low here, though the base itself looks right.
        if (now != moved)
          return "pointer " + std::to_string(now) + ", not " + std::to_string(moved);
        for (const char* ext : {"$$$", "$$C", "$$L"}) {
          if (node.Exists(std::string("msgbase/AREA1/MSGH001.") + ext))
            return std::string(ext) + " left";
        }
        return "";
      },
      ""};
  const SweepResult r = Sweep(scenario, fault, SweepStride(CountCalls(scenario), 200));
  std::string failures;
  for (const std::string& f : r.failures) failures += "\n  " + f;
  // Guards against an empty success: a sweep that hardly reached any points would also report none
  // broken.
  EXPECT_GT(r.points, 10) << command;
  EXPECT_EQ(r.broken, 0) << command << ": " << r.broken << " of " << r.points << " points broken"
                         << failures;
}

TEST(LastReadCrashSweep, FixKilledAnywhere) { SweepPointer("FIX", Fault::kKill); }
TEST(LastReadCrashSweep, FixOnAFullDisk) { SweepPointer("FIX", Fault::kDiskFull); }
TEST(LastReadCrashSweep, PackKilledAnywhere) { SweepPointer("PACK", Fault::kKill); }
TEST(LastReadCrashSweep, PackOnAFullDisk) { SweepPointer("PACK", Fault::kDiskFull); }

// Messages 1, 3 and 5 form one thread and 2 and 4 another, interleaved so that linking by hash
// alone would chain all five in a row, with prev 0, 1, 2, 3, 4.
TEST(Link, SubjectsThatShareAHashAreNotOneThread) {
  // Upper-cased, one "RE: " removed, the two subjects hash alike.
  ASSERT_EQ(fido::StringHash16("BUNDLE BASE BASE"), fido::StringHash16("THINK ANYONE NODELIST"));
  // Fixes the shared value as well, so a change to the hash function is noticed here and not only
  // when the two subjects stop colliding.
  ASSERT_EQ(fido::StringHash16("BUNDLE BASE BASE"), 0x9F80);

  ScratchNode node;
  MakeNode(node, CrLf({"AREA LINKED", "BASE 4"}));
  std::vector<RawMessage> m(5);
  const char* subjects[] = {"Re: bundle base base", "think anyone nodelist", "bundle base base",
                            "RE: THINK ANYONE NODELIST", "Re: bundle base base"};
  for (size_t i = 0; i < m.size(); ++i) m[i].subject = subjects[i];
  PutBase(node, 4, BuildRawBase(m));
  node.Write("LINK.LOG", "LINKED\r\n");

  RunResult run = node.Run({"LINK"});
  ASSERT_EQ(run.status, 0) << run.output;

  const std::vector<RawRead> linked = ReadBase(node, 4);
  ASSERT_EQ(linked.size(), 5u);
  // Links are message numbers counted from 1, and 0 ends a thread: message 3 points back to 1 and
  // on to 5.
  const int16_t prev[] = {0, 0, 1, 2, 3};
  const int16_t next[] = {3, 4, 5, 0, 0};
  for (size_t i = 0; i < linked.size(); ++i) {
    EXPECT_EQ(linked[i].prev, prev[i]) << "message " << i + 1;
    EXPECT_EQ(linked[i].next, next[i]) << "message " << i + 1;
  }
  EXPECT_TRUE(Logged(node, "Linking LINKED, 5 msg(s)"));
}

}  // namespace
}  // namespace quasp::test_support
