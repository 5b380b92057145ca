// External programs are bounded: one that does not end within EXTERNALTIMEOUT
// is stopped with its whole process group and counts as failed, a signal
// that ends the run ends the program's group too, and nothing the program
// started outlives the run. On a terminal the program gets the foreground,
// so its prompts work and Ctrl-C reaches it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scan/bundle.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"
#include "tests/support/toss_node.h"

namespace quasp::test_support {
namespace {

// Written into a script: notes the script's process group in group.txt
// (renamed into place, so it is never read half-written).
constexpr const char* kNoteGroup =
    "cut -d' ' -f5 /proc/$$/stat > group.tmp; mv group.tmp group.txt";

// The process group noted in group.txt has no member left. Every member is
// the run's to reap, so none may be left even as a zombie.
bool GroupGone(const ScratchNode& node) {
  const int group = std::atoi(node.Read("group.txt").c_str());
  if (group <= 1) return false;
  return kill(-group, 0) != 0 && errno == ESRCH;
}

bool WaitFor(const ScratchNode& node, const std::string& file) {
  // Generous: under a loaded CI machine start-up can take seconds.
  for (int i = 0; i < 1000 && !node.Exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return node.Exists(file);
}

// The log lines from the first that is `first` on.
std::vector<std::string> LogFrom(const ScratchNode& node, const std::string& first) {
  std::vector<std::string> log = node.LogTexts();
  auto at = std::find(log.begin(), log.end(), first);
  return std::vector<std::string>(at, log.end());
}

// A toss node whose unpacker runs `behaviour` for the Monday bundle and
// copies every other bundle, a bare packet, into the staging directory.
// INBOUND holds the Monday bundle, then a Tuesday one with one message.
void MakeNodeWithHangingUnpacker(ScratchNode& node, const std::string& behaviour,
                                 const std::string& extra_lines) {
  MakeTossNode(node, "UNPACK sh ./unpack.sh %S\r\n" + extra_lines);
  node.Write("unpack.sh",
             "case \"$1\" in\n"
             "  *.MO0) " +
                 behaviour +
                 " ;;\n"
                 "  *) cp \"$1\" \"$2/IN.PKT\" ;;\n"
                 "esac\n");
  node.Write("inbound/0A1F3C7E.MO0", "no bundle the unpacker gets through");
  node.Write("inbound/0A1F3C7E.TU1",
             UplinkPacket().AddEcho("ECHO.ONE", "All", "Kees", "Hi", "Tossed after it\r").Bytes());
  node.Touch("inbound/0A1F3C7E.MO0", 1700000000);
  node.Touch("inbound/0A1F3C7E.TU1", 1700000100);
}

std::string UnpackCommand(const ScratchNode& node, const std::string& bundle) {
  return "sh ./unpack.sh '" + node.Path("inbound/" + bundle) + "' '" + node.Path("temp") +
         "/UNPACKED/'";
}

TEST(ExternalLimit, UnpackerStoppedWithItsGroupAndTheBundleCountedAsFailed) {
  struct Case {
    const char* name;
    std::string behaviour;
    std::string report;  // the line after the command ran
  } cases[] = {
      {"sleeps for ever", std::string(kNoteGroup) + "; sleep 1000",
       "? UNPACK did not end within 1 s; stopped: "},
      {"waits for a child that sleeps for ever",
       "sleep 1000 & " + std::string(kNoteGroup) + "; wait",
       "? UNPACK did not end within 1 s; stopped: "},
      // Done at once, but its child holds the output pipe and would write on
      // into the staging directory.
      {"leaves a child sleeping for ever", "sleep 1000 & " + std::string(kNoteGroup),
       "? UNPACK left processes running; stopped them: "},
      // Part of the bundle came out before it hung: none of it is tossed,
      // and the bundle stays whole for a later run.
      {"writes a packet, then hangs",
       "cp ./half.pkt \"$2/HALF.PKT\"; " + std::string(kNoteGroup) + "; sleep 1000",
       "? UNPACK did not end within 1 s; stopped: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchNode node;
    MakeNodeWithHangingUnpacker(node, c.behaviour, "EXTERNALTIMEOUT 1\r\n");
    node.Write(
        "half.pkt",
        UplinkPacket().AddEcho("ECHO.ONE", "All", "Kees", "Half", "Out before the hang\r").Bytes());
    RunResult r = node.Run({"toss"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(GroupGone(node)) << node.Read("group.txt");
    const std::string command = UnpackCommand(node, "0A1F3C7E.MO0");
    std::vector<std::string> log = LogFrom(node, c.report + command);
    ASSERT_GE(log.size(), 3u) << node.Read("QUASP.LOG");
    EXPECT_EQ(log[1], "? Error unpacking, or no *.PKT files present in bundle.");
    EXPECT_EQ(log[2], "? Bundle " + node.Path("inbound/0A1F3C7E.MO0") +
                          " kept in INBOUND; failed runs: 1 of 3");
    EXPECT_EQ(node.Read("inbound/0A1F3C7E.MO0"), "no bundle the unpacker gets through");
    // The run went on with the next bundle.
    EXPECT_FALSE(node.Exists("inbound/0A1F3C7E.TU1"));
    EXPECT_EQ(BaseTexts(node, 1).size(), 1u);
    EXPECT_TRUE(Logged(node, "Toss complete."));
  }
}

// The shell starts its background child with SIGINT ignored, so for SIGINT
// only the SIGKILL after the grace ends it.
TEST(ExternalLimit, SignalThatEndsTheRunEndsTheUnpackersGroup) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchNode node;
    // No EXTERNALTIMEOUT: the default limit is far off.
    MakeNodeWithHangingUnpacker(node, "sleep 1000 & " + std::string(kNoteGroup) + "; sleep 1000",
                                "");
    const pid_t pid = node.Start({"toss"});
    ASSERT_TRUE(WaitFor(node, "group.txt"));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_TRUE(Logged(node, "Interrupted by signal " + std::to_string(sig)));
    EXPECT_TRUE(GroupGone(node)) << node.Read("group.txt");
    EXPECT_EQ(node.Read("inbound/0A1F3C7E.MO0"), "no bundle the unpacker gets through");
  }
}

// Today (21 Dec 2026) is a Monday; the packet goes from 2:280/5555 to its
// uplink 2:280/5.
TEST(ExternalLimit, HangingArchiverLeavesThePacketForTheNextRun) {
  ScratchNode node;
  for (const char* d : {"system", "temp", "inbound", "outbound", "netmail", "msgbase"}) {
    node.MakeDir(d);
  }
  node.WriteStandardConfig("PACK sh ./pack.sh %S\r\nEXTERNALTIMEOUT 1\r\n");
  // It writes part of the bundle, in place, before it hangs: the grown
  // bundle proves nothing.
  node.Write("pack.sh", std::string(kNoteGroup) + "; head -c 30 \"$2\" >> \"$1\"; sleep 1000\n");
  fido::PacketHeader header;
  header.orig_zone = header.dest_zone = 2;
  header.orig_net = header.dest_net = 280;
  header.orig_node = 5555;
  header.dest_node = 5;
  const std::string packet =
      fido::PacketWriter(header).AddEcho("ECHO.ONE", "All", "Sysop", "Hi", "Outbound\r").Bytes();
  node.Write("21000001.PKT", packet);

  const std::string bundle = "outbound/" + scan::BundleBaseName(header) + ".MO0";

  RunResult r = node.Run({});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(GroupGone(node)) << node.Read("group.txt");
  std::vector<std::string> log =
      LogFrom(node, "? PACK did not end within 1 s; stopped: sh ./pack.sh '" + node.Path(bundle) +
                        "' '21000001.PKT'");
  ASSERT_GE(log.size(), 2u) << node.Read("QUASP.LOG");
  EXPECT_EQ(log[1], "? Error during archiving.");
  EXPECT_EQ(node.Read("21000001.PKT"), packet);

  // The next run, with an archiver that ends, packs it.
  node.Write("pack.sh", "cat \"$2\" >> \"$1\"\n");
  r = node.Run({});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(node.Exists("21000001.PKT"));
  EXPECT_EQ(node.Read(bundle), packet.substr(0, 30) + packet);
}

std::string Tmux(const std::string& args) {
  return ShellOutput("tmux -L quasp-limit-$PPID " + args + " 2>&1", "/");
}

// Waits until the pane shows `text`; the pane's text.
std::string AwaitPane(const std::string& text) {
  std::string pane;
  for (int i = 0; i < 400; ++i) {
    pane = Tmux("capture-pane -p -t quasp-limit");
    if (pane.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pane;
}

// Started from a terminal, the unpacker's prompt reads the sysop's answer
// (in a group of its own it would be stopped by SIGTTIN otherwise), and
// Ctrl-C at the prompt ends the unpacker and the run as it always did.
TEST(ExternalLimit, UnpackerOnATerminalGetsTheKeyboard) {
  QUASP_REQUIRE_TOOL("tmux");
  struct Case {
    const char* name;
    const char* keys;    // tmux send-keys
    std::string logged;  // a line the run must have logged
  } cases[] = {
      {"answers the prompt", "yes Enter", "? UNPACK failed with exit status 1: "},
      {"Ctrl-C at the prompt", "C-c", "Interrupted by signal 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchNode node;
    // A limit that only a run stuck at its prompt reaches.
    MakeNodeWithHangingUnpacker(
        node,
        std::string(kNoteGroup) + "; printf 'Replace? '; read a; echo \"$a\" > answer.txt; exit 1",
        "EXTERNALTIMEOUT 30\r\n");
    Tmux("kill-server");
    Tmux("new-session -d -s quasp-limit -x 80 -y 25 \"cd '" + node.dir() +
         "' && QUASP_NOW='2026-12-21 14:05:09' exec " + QUASP_BINARY + " toss\"");
    Tmux("set-option -t quasp-limit remain-on-exit on");
    // The pane's text has no trailing blanks.
    const std::string pane = AwaitPane("Replace?");
    ASSERT_NE(pane.find("Replace?"), std::string::npos) << pane;
    Tmux("send-keys -t quasp-limit " + std::string(c.keys));
    std::string dead;
    for (int i = 0; i < 400 && dead != "1\n"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dead = Tmux("display-message -p -t quasp-limit '#{pane_dead}'");
    }
    EXPECT_EQ(dead, "1\n") << Tmux("capture-pane -p -t quasp-limit");
    Tmux("kill-server");
    EXPECT_TRUE(GroupGone(node)) << node.Read("group.txt");
    std::vector<std::string> log = node.LogTexts();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(c.logged, 0) == 0;
    })) << node.Read("QUASP.LOG");
    if (std::string(c.keys) == "yes Enter") {
      EXPECT_EQ(node.Read("answer.txt"), "yes\n");
      EXPECT_TRUE(Logged(node, "Toss complete."));
    } else {
      EXPECT_FALSE(node.Exists("answer.txt"));
      EXPECT_FALSE(Logged(node, "Toss complete."));
    }
  }
}

}  // namespace
}  // namespace quasp::test_support
