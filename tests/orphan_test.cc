// ORPHAN asks about each base file of AREA1 to AREA10 that no area uses, and
// deletes the ones agreed to: driven through a pipe (whose end answers N)
// and through a real terminal in tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

// Areas on bases 1, 2, 7 and 1000; files of bases 1, 3, 150 and 1000, and a
// directory beyond AREA10 that is never searched.
void MakeOrphanNode(ScratchNode& node) {
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail"}) node.MakeDir(dir);
  node.Write("system/AREA.CFG", CrLf({"AREA ONE", "BASE 1", "AREA TWO", "BASE 2", "AREA SEVEN",
                                      "BASE 7", "AREA THOUSAND", "BASE 1000"}));
  const long t = 1700000000;  // two seconds apart: DOS times have a 2-second grain
  int i = 0;
  for (const char* file :
       {"AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS", "AREA1/MSGH003.BBS", "AREA1/MSGT003.BBS",
        "AREA2/MSGH150.BBS", "AREA10/MSGH000.BBS", "AREA11/MSGH001.BBS"}) {
    // Index 9 is the letter after MSG only where the directory has one digit: H files of AREA1 and
    // AREA2 get 4096 bytes, T files 10. In AREA10 and AREA11 it falls on the G, so those files get
    // 10 bytes too; no prompt is expected for them.
    node.Write(std::string("msgbase/") + file, std::string(file[9] == 'H' ? 4096 : 10, 'x'));
    node.Touch(std::string("msgbase/") + file, t + 2 * i++);
  }
}

// The exact text of one question, with the full path and the closing space. The program's echoed
// answer follows directly, so tests append Y or N to this string.
std::string Prompt(const ScratchNode& node, const std::string& file, int size) {
  return node.Path("msgbase/" + file) + ", " + std::to_string(size) + " bytes, is orphaned, kill? ";
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers add an echo of $? and look for "status 0" in the
// text.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Orphan, AnswersFromAPipe) {
  // Keys are taken in either case and echoed in upper case. In "abYnxy" the a and b are skipped, Y
  // answers the first question, n the second, x is skipped and y answers the third.
  struct {
    const char* keys;
    std::vector<char> answers;  // MSGH003, MSGT003, MSGH150
  } cases[] = {
      {"abYnxy", {'Y', 'N', 'Y'}},  // other keys are ignored
      {"y", {'Y', 'N', 'N'}},       // the end of the input answers N
      {"", {'N', 'N', 'N'}},
  };
  // The order in which the questions must come. Bases 3 and 150 are in no AREA.CFG entry, and a
  // hundred bases share a directory, which puts 150 in AREA2.
  const char* files[] = {"AREA1/MSGH003.BBS", "AREA1/MSGT003.BBS", "AREA2/MSGH150.BBS"};
  const int sizes[] = {4096, 10, 4096};
  for (const auto& c : cases) {
    ScratchNode node;
    MakeOrphanNode(node);
    node.Write("keys", c.keys);
    const std::string output = Shell("cd '" + node.dir() +
                                     "' && QUASP_NOW='2026-12-21 14:05:09' " QUASP_BINARY
                                     " ORPHAN < keys 2>&1; echo \"status $?\"");
    std::string expected;
    // The three questions are joined into one string, so they must follow each other with nothing
    // between: an echo of an ignored key or a change of order would fail the search.
    for (int i = 0; i < 3; ++i) expected += Prompt(node, files[i], sizes[i]) + c.answers[i] + "\n";
    EXPECT_NE(output.find(expected), std::string::npos) << c.keys << "\n" << output;
    EXPECT_NE(output.find("status 0"), std::string::npos) << output;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(node.Exists("msgbase/" + std::string(files[i])), c.answers[i] == 'N')
          << c.keys << " " << files[i];
    }
    // AREA10/MSGH000.BBS belongs to base 1000, which is in use: the name keeps only the last three
    // digits.
    for (const char* kept :
         {"AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS", "AREA10/MSGH000.BBS", "AREA11/MSGH001.BBS"}) {
      EXPECT_TRUE(node.Exists(std::string("msgbase/") + kept)) << kept;
    }
    const std::vector<std::string> log = node.LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Orphaned messagebases."), log.end());
  }
}

// The operator may agree to more files than a kill list of 500 held: every
// one of them goes.
TEST(Orphan, MoreThanFiveHundredAgreedAreAllDeleted) {
  ScratchNode node;
  node.WriteStandardConfig();
  for (const char* dir : {"system", "temp", "inbound", "outbound", "netmail"}) node.MakeDir(dir);
  // The one area in use is base 999, outside the 1 to 300 written below, so each of the 600 files
  // is an orphan.
  node.Write("system/AREA.CFG", CrLf({"AREA ONLY", "BASE 999"}));
  int files = 0;
  for (int base = 1; base <= 300; ++base) {
    // Adding 1000 and dropping the first digit pads to three places: base 7 gives 1007, then
    // "007". The directory below is found the same way for base 100, AREA1, and base 101, AREA2.
    const std::string digits = std::to_string(base + 1000).substr(1);
    const std::string dir = "msgbase/AREA" + std::to_string((base - 1) / 100 + 1);
    node.Write(dir + "/MSGH" + digits + ".BBS", "h");
    node.Write(dir + "/MSGT" + digits + ".BBS", "t");
    files += 2;
  }
  // One Y for each file. With fewer, the end of the input would answer N for the rest and leave
  // them on disk.
  node.Write("keys", std::string(static_cast<size_t>(files), 'Y'));
  const std::string output =
      Shell("cd '" + node.dir() + "' && " QUASP_BINARY " ORPHAN < keys; echo \"status $?\"");
  EXPECT_NE(output.find("status 0"), std::string::npos) << output;
  int left = 0;
  // Anything still in the three directories counts. The iterator throws when a directory is
  // missing, so this also needs ORPHAN to leave the emptied directories standing.
  for (int d = 1; d <= 3; ++d) {
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(node.Path("msgbase/AREA" + std::to_string(d)))) {
      ++left;
    }
  }
  EXPECT_EQ(left, 0);
}

// Runs a command in a detached tmux session, on a server of its own whose socket name holds the
// process id, so other tmux sessions of the user are not touched. Check ok() before using the
// other methods; the destructor ends the server and whatever still runs in it.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command)
      : socket_("quasp-orphan-" + std::to_string(getpid())) {
    ok_ =
        std::system((Tmux() + " new-session -d -s t -x 220 -y 50 " + Quote(command)).c_str()) == 0;
  }
  ~TmuxSession() { std::system((Tmux() + " kill-server 2>/dev/null").c_str()); }
  bool ok() const { return ok_; }
  // -J joins lines the terminal wrapped and keeps trailing spaces. Prompt() needs both: a long
  // path may wrap, and its text ends in a space.
  std::string Screen() const { return Shell(Tmux() + " capture-pane -p -J -t t"); }
  void Keys(const std::string& keys) const {
    // -l sends the characters as they are, without looking them up as tmux key names.
    std::system((Tmux() + " send-keys -t t -l " + Quote(keys)).c_str());
  }
  // Waits up to ten seconds for `text` to be on the screen.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string Tmux() const { return "tmux -L " + socket_; }
  static std::string Quote(const std::string& s) {
    // Quotes for the shell: a single quote inside closes the string, adds an escaped quote and
    // opens it again, so it's becomes 'it'\''s'. The ORPHAN command needs this, as it has quotes
    // of its own.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string socket_;
  bool ok_ = false;
};

TEST(Orphan, AnswersFromAKeyboard) {
  QUASP_REQUIRE_TOOL("tmux");
  ScratchNode node;
  MakeOrphanNode(node);
  // The sleep keeps the session open after ORPHAN ends; without it the screen holding the status
  // line could be gone before it is read.
  TmuxSession tmux("cd '" + node.dir() +
                   "' && QUASP_NOW='2026-12-21 14:05:09' " QUASP_BINARY
                   " ORPHAN; echo \"status $?\"; sleep 60");
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor(Prompt(node, "AREA1/MSGH003.BBS", 4096))) << tmux.Screen();
  tmux.Keys("q7 ");
  // There is no text to wait for when keys are ignored, so the test gives the program a moment and
  // then checks that the second question has not appeared.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(tmux.Screen().find("MSGT003.BBS"), std::string::npos) << tmux.Screen();
  tmux.Keys("y");
  ASSERT_TRUE(tmux.WaitFor(Prompt(node, "AREA1/MSGT003.BBS", 10))) << tmux.Screen();
  // A small y was typed; the screen must show it as a capital.
  EXPECT_NE(tmux.Screen().find(Prompt(node, "AREA1/MSGH003.BBS", 4096) + "Y"), std::string::npos);
  tmux.Keys("N");
  ASSERT_TRUE(tmux.WaitFor(Prompt(node, "AREA2/MSGH150.BBS", 4096))) << tmux.Screen();
  // Nothing is deleted before every directory has been listed.
  EXPECT_TRUE(node.Exists("msgbase/AREA1/MSGH003.BBS"));
  tmux.Keys("Y");
  ASSERT_TRUE(tmux.WaitFor("status 0")) << tmux.Screen();
  EXPECT_FALSE(node.Exists("msgbase/AREA1/MSGH003.BBS"));
  EXPECT_TRUE(node.Exists("msgbase/AREA1/MSGT003.BBS"));
  EXPECT_FALSE(node.Exists("msgbase/AREA2/MSGH150.BBS"));
  EXPECT_TRUE(node.Exists("msgbase/AREA10/MSGH000.BBS"));
}

}  // namespace
}  // namespace quasp::test_support
