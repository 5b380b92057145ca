// Two nodes, each with its own quasp and its own binkd, exchanging mail over
// localhost: A (2:280/5555) and its uplink B (2:280/5), set up from the
// example files of examples/binkd/ (paths and ports put right for the
// scratch directories), binkd's exec hook running quasp's toss. Echomail
// written on A's BBS goes A scan -> binkd -> B toss and B's reply comes back;
// netmail goes both ways, B's as crash. Every message arrives once, as it
// was sent, and nothing is left in either outbound but the emptied bundles.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fido/address.h"
#include "fido/stored_message.h"
#include "gtest/gtest.h"
#include "tests/support/ezycom_base.h"
#include "tests/support/scan_support.h"
#include "tests/support/scratch_node.h"
#include "tests/support/tools.h"

namespace quasp::test_support {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(QUASP_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Waits for `done` for at most a minute; whether it came.
template <typename F>
bool WaitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A binkd server in a process group of its own, stopped with its group.
class BinkdServer {
 public:
  BinkdServer(const std::string& config, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execlp("binkd", "binkd", "-s", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~BinkdServer() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  BinkdServer(const BinkdServer&) = delete;
  BinkdServer& operator=(const BinkdServer&) = delete;

 private:
  pid_t pid_ = -1;
};

class BinkdTwoNodes : public ::testing::Test {
 protected:
  // Copies examples/binkd/<name>/ into `node`, its paths and ports made
  // those of the scratch directories, and makes the directories binkd needs.
  void Install(ScratchNode& node, const std::string& name) {
    for (const std::string file : {"binkd.cfg", "QUASP.CFG", "golded.cfg", "system/AREA.CFG"}) {
      std::string text = ReadSource("examples/binkd/" + name + "/" + file);
      text = ReplaceAll(text, "/srv/fido/a", a_.dir());
      text = ReplaceAll(text, "/srv/fido/b", b_.dir());
      text = ReplaceAll(text, "24554", std::to_string(port_a_));
      text = ReplaceAll(text, "24555", std::to_string(port_b_));
      text = ReplaceAll(text, "exec \"quasp ", std::string("exec \"") + QUASP_BINARY + " ");
      node.Write(file, text);
    }
    for (const char* d :
         {"inbound", "outbound", "unsecure", "partial", "temp", "netmail", "msgbase"}) {
      node.MakeDir(d);
    }
  }

  // binkd of `node` calls `address` once and quits; then the toss its call
  // started on the other side has ended.
  void Poll(ScratchNode& node, const std::string& address, ScratchNode& other) {
    const size_t tossed_before = TossCount(other);
    const std::string output = ShellOutput(
        "timeout 60 binkd -p -P " + address + " binkd.cfg >poll.out 2>&1; echo $?", node.dir());
    ASSERT_EQ(output, "0\n") << node.Read("poll.out") << node.Read("binkd.log");
    ASSERT_TRUE(WaitFor([&] { return TossCount(other) > tossed_before; }))
        << other.Read("binkd.log") << other.Read("QUASP.LOG");
    // The toss is over once its run lock is free.
    const int fd = open(other.Path("QUASP.LCK").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    flock(fd, LOCK_EX);
    close(fd);
  }

  static size_t TossCount(const ScratchNode& node) {
    size_t n = 0;
    for (const std::string& line : node.LogTexts()) {
      n += line.find("echomail msg(s) total tossed.") != std::string::npos ? 1 : 0;
    }
    return n;
  }

  // The base the toss made for the node's netmail, from AREA.CFG.
  static int NetmailBase(const ScratchNode& node, const std::string& tag) {
    const std::string cfg = node.Read("system/AREA.CFG");
    std::smatch m;
    const std::regex entry("AREA\\s+" + tag + "\\s[\\s\\S]*?BASE\\s+(\\d+)", std::regex::icase);
    return std::regex_search(cfg, m, entry) ? std::stoi(m[1]) : 0;
  }

  // Packet files, flow files and busy flags anywhere in the outbound.
  static std::vector<std::string> LeftInOutbound(const ScratchNode& node) {
    std::vector<std::string> left;
    for (const std::string& name : ListDir(node, "outbound")) {
      const std::string ext = name.substr(name.find('.') + 1);
      if (ext == "flo" || ext == "out" || ext == "cut" || ext == "hut" || ext == "bsy" ||
          ext == "csy" || ext == "try" || ext == "hld") {
        left.push_back(name);
      } else if (!node.Read("outbound/" + name).empty()) {
        left.push_back(name + " (not emptied)");
      }
    }
    return left;
  }

  void SetUp() override {
    port_a_ = FreePort();
    port_b_ = FreePort();
    ASSERT_NE(port_a_, 0);
    ASSERT_NE(port_b_, port_a_);
    Install(a_, "a");
    Install(b_, "b");
  }

  ScratchNode a_, b_;
  int port_a_ = 0, port_b_ = 0;
};

TEST_F(BinkdTwoNodes, EchomailAndNetmailBothWaysEachOnce) {
  QUASP_REQUIRE_TOOL("binkd");
  QUASP_REQUIRE_TOOL("zip");
  QUASP_REQUIRE_TOOL("unzip");
  BinkdServer server_a(a_.Path("binkd.cfg"), a_.Path("server.out"));
  BinkdServer server_b(b_.Path("binkd.cfg"), b_.Path("server.out"));
  ASSERT_TRUE(WaitFor([&] { return Listening(port_a_) && Listening(port_b_); }))
      << a_.Read("server.out") << b_.Read("server.out");

  // On A's BBS: a message in the echo, a netmail to B's sysop.
  BaseMessage echo;
  echo.from = "Sysop A";
  echo.subject = "Hello B";
  echo.text = "Hello from A.\r\r--- BBS\r * Origin: Node A (2:280/5555)\r";
  echo.post_date = DosPacked(2026, 12, 21, 12, 0, 0);
  WriteBase(a_, 1, {echo});
  BaseMessage netmail;
  netmail.msg_attr = 0x02 | 0x40 | 0x08;  // netmail pending export, local, private
  netmail.from = "Sysop A";
  netmail.to = "Sysop B";
  netmail.subject = "Your link";
  netmail.text = "\x01INTL 2:280/5 2:280/5555\rThe link works, B.\r";
  netmail.post_date = DosPacked(2026, 12, 21, 12, 1, 0);
  netmail.dest_zone = 2;
  netmail.dest_net = 280;
  netmail.dest_node = 5;
  netmail.orig_net = 280;
  netmail.orig_node = 5555;
  WriteBase(a_, 2, {netmail});
  MarkForExport(a_, {1, 2});
  RunResult run = a_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(a_.Exists("outbound/01180005.flo")) << run.output;
  const PacketRead a_netmail = ReadPacketBytes(a_.Read("outbound/01180005.out"));
  ASSERT_EQ(a_netmail.messages.size(), 1u);
  const std::string flow = a_.Read("outbound/01180005.flo");
  const std::string bundle = flow.substr(flow.rfind('/') + 1, flow.size() - flow.rfind('/') - 2);
  const std::vector<Member> a_packets = UnzipMembers(a_, "outbound/" + bundle);
  ASSERT_EQ(a_packets.size(), 1u);
  const PacketRead a_echo = ReadPacketBytes(a_packets[0].bytes);
  ASSERT_EQ(a_echo.messages.size(), 1u);

  Poll(a_, "2:280/5", b_);
  EXPECT_TRUE(LeftInOutbound(a_).empty()) << ::testing::PrintToString(LeftInOutbound(a_));
  std::vector<RawRead> b_echo = ReadBase(b_, 1);
  ASSERT_EQ(b_echo.size(), 1u) << b_.Read("QUASP.LOG");
  EXPECT_EQ(b_echo[0].from, "Sysop A");
  EXPECT_EQ(b_echo[0].subject, "Hello B");
  // As sent, but for the AREA line and the SEEN-BY lines B's area keeps none of.
  EXPECT_EQ(b_echo[0].text,
            ReplaceAll(a_echo.messages[0].text.substr(std::string("AREA:FIDO.TEST\r").size()),
                       "SEEN-BY: 280/5 5555\r", ""));
  const int b_netmail_base = NetmailBase(b_, "NETMAIL_2:280/5");
  ASSERT_NE(b_netmail_base, 0) << b_.Read("system/AREA.CFG");
  std::vector<RawRead> b_netmail = ReadBase(b_, b_netmail_base);
  ASSERT_EQ(b_netmail.size(), 1u);
  EXPECT_EQ(b_netmail[0].to, "Sysop B");
  EXPECT_EQ(b_netmail[0].text, a_netmail.messages[0].text);
  EXPECT_NE(b_netmail[0].text.find("The link works, B.\r"), std::string::npos);

  // B replies in the echo (as its BBS appends a message) and sends crash
  // netmail written by GoldED+.
  const std::string tools =
      std::string(QUASP_BINARY).substr(0, std::string(QUASP_BINARY).rfind('/'));
  ShellOutput("printf 'Hello A, B here.\\n' | '" + tools +
                  "/bbswrite' msgbase 1 'Sysop B' 'Sysop A' 'Re: Hello B'",
              b_.dir());
  fido::StoredMessageHeader crash;
  crash.from_name = "Sysop B";
  crash.to_name = "Sysop A";
  crash.subject = "Crash";
  crash.date = "21 Dec 26  12:30:00";
  crash.dest_net = 280;
  crash.dest_node = 5555;
  crash.orig_net = 280;
  crash.orig_node = 5;
  crash.attribute = fido::kMsgLocal | fido::kMsgCrash | fido::kMsgKillSent | fido::kMsgPrivate;
  char header[fido::kStoredHeaderSize];
  fido::EncodeStoredHeader(crash, header);
  const std::string crash_text =
      "\x01INTL 2:280/5555 2:280/5\r\x01MSGID: 2:280/5 5a5a5a5a\rAt once, A.\r";
  b_.Write("netmail/2.msg", std::string(header, sizeof header) + crash_text + '\0');
  run = b_.Run({"scan"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(b_.Exists("outbound/011815b3.flo")) << run.output;
  ASSERT_TRUE(b_.Exists("outbound/011815b3.cut")) << run.output;
  EXPECT_FALSE(b_.Exists("netmail/2.msg")) << "Kill/Sent: gone once packed";

  Poll(b_, "2:280/5555", a_);
  EXPECT_TRUE(LeftInOutbound(b_).empty()) << ::testing::PrintToString(LeftInOutbound(b_));
  std::vector<RawRead> a_base = ReadBase(a_, 1);
  ASSERT_EQ(a_base.size(), 2u) << a_.Read("QUASP.LOG");
  EXPECT_EQ(a_base[1].from, "Sysop B");
  EXPECT_EQ(a_base[1].subject, "Re: Hello B");
  EXPECT_NE(a_base[1].text.find("Hello A, B here.\r"), std::string::npos);
  const int a_netmail_base = NetmailBase(a_, "NETMAIL_2:280/5555");
  ASSERT_NE(a_netmail_base, 0) << a_.Read("system/AREA.CFG");
  std::vector<RawRead> a_netmail_in = ReadBase(a_, a_netmail_base);
  ASSERT_EQ(a_netmail_in.size(), 1u);
  EXPECT_EQ(a_netmail_in[0].text, crash_text);
  EXPECT_EQ(a_netmail_in[0].subject, "Crash");

  // Nothing goes twice: both scan and call again, and no base grows.
  ASSERT_EQ(a_.Run({"scan"}).status, 0);
  ASSERT_EQ(b_.Run({"scan"}).status, 0);
  EXPECT_TRUE(LeftInOutbound(a_).empty()) << ::testing::PrintToString(LeftInOutbound(a_));
  EXPECT_TRUE(LeftInOutbound(b_).empty()) << ::testing::PrintToString(LeftInOutbound(b_));
  EXPECT_EQ(ReadBase(b_, 1).size(), 2u) << "A's message and B's reply";
  EXPECT_EQ(ReadBase(b_, b_netmail_base).size(), 1u);
  EXPECT_EQ(ReadBase(a_, 1).size(), 2u);
  EXPECT_EQ(ReadBase(a_, a_netmail_base).size(), 1u);
}

}  // namespace
}  // namespace quasp::test_support
