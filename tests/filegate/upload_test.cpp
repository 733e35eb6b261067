// Uploads through filegate end to end: cmCreate_in returns at once, its
// thread relays a TCP sender or a multicast group into the stand-in content
// manager and reports through a latch served by this test.
#include "cm_standin.h"
#include "gateway_client.h"
#include "lock_manager_i.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gw::client_of;
using bed::connect_from;
using bed::ipv4;

std::string random_bytes(size_t n) { return bed::random_bytes(n, 42); }

size_t hash_of(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// How many of the lines appear in text as whole lines, in this order, other
// lines allowed between them.
size_t lines_in_order(const std::string& text, const std::vector<std::string>& lines) {
  size_t found = 0, at = 0;
  while (found < lines.size()) {
    const std::string line = lines[found] + "\n";
    size_t hit = text.find(line, at);
    while (hit != std::string::npos && hit != 0 && text[hit - 1] != '\n')
      hit = text.find(line, hit + 1);
    if (hit == std::string::npos) break;
    at = hit + line.size();
    ++found;
  }
  return found;
}

// A value of the stand-in's log line that starts with prefix, e.g. "port".
std::string log_value(const std::string& log, const std::string& prefix, const std::string& key) {
  size_t line = log.find(prefix);
  if (line == std::string::npos) return "";
  size_t at = log.find(" " + key + "=", line);
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return log.substr(at, log.find_first_of(" \n", at) - at);
}

// A handle as the trace writes it: its bytes up to the first zero.
std::string handle_as_text(const std::string& hex) {
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    char c = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// Sends the bytes as one TCP sender; false when the relay cut it off.
bool send_movie(int port, const std::string& bytes) {
  int fd = connect_from("127.0.0.1", port);
  if (fd < 0) return false;
  const bool sent = bed::send_all(fd, bytes);
  close(fd);
  return sent;
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override { bed::orb(); }

  // cmCreate_in for a new latch; the client object is given back at once,
  // which the upload must not mind.
  lock_manager_ptr start(bed::Filegate& gate, const std::string& title, const std::string& source,
                         int port) {
    lock_manager_i* latch = nullptr;
    return start(gate, title, source, port, latch);
  }
  // The same, with the latch's servant, for a wait with a limit.
  lock_manager_ptr start(bed::Filegate& gate, const std::string& title, const std::string& source,
                         int port, lock_manager_i*& latch) {
    CORBA::Object_var obj = gate.entry();
    VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
    VFS_proxy_client_var c = vfs->create_client();
    lock_manager_var lm = create_lm(latch);
    c->cmCreate_in(lm.in(), gw::create_request(title), source.c_str(),
                   static_cast<CORBA::UShort>(port));
    vfs->close_client(c.in());
    return lm._retn();
  }

  bed::NameServer names;
};

TEST_F(Upload, ASendersBytesBecomeTheTitle) {
  bed::ContentManager cm;
  bed::Filegate gate(names);
  const int port = bed::free_port();
  lock_manager_var lm = start(gate, "movie", "127.0.0.1", port);
  const std::string bytes = random_bytes(8 * 1024 * 1024 + 3);
  EXPECT_TRUE(send_movie(port, bytes));
  EXPECT_EQ(lm->wait(), lm_success);
  EXPECT_EQ(hash_of(cm.title("movie")), hash_of(bytes));
  EXPECT_EQ(cm.title("movie").size(), bytes.size());
  const std::string log = cm.log();
  EXPECT_NE(log.find("bytes=" + std::to_string(bytes.size()) + " end=eof"), std::string::npos) << log;
  EXPECT_NE(log.find("cm_session_close handle="), std::string::npos);
  EXPECT_EQ(log.find("cm_session_abort"), std::string::npos);
  EXPECT_TRUE(gate.process().wait_out("VFS_proxy_client::cmCreate_in() thread end"));
  const std::string out = gate.process().out();
  EXPECT_EQ(count_of(out, "VFS_proxy_client::cmCreate_in() thread release"), 1u);

  // Every line of the call and its thread, in order; the main thread's own
  // lines may come between the thread's.
  const std::string created = "cm_session_create name=\"movie\"";
  const std::string handle = handle_as_text(log_value(log, created, "handle"));
  const std::string data_port = log_value(log, created, "port");
  ASSERT_FALSE(handle.empty()) << log;
  const std::vector<std::string> expected = {
      "VFS_proxy_client_i::cmCreate in()",
      "VFS_proxy_client_i::cmCreate out()",
      "handle in : " + handle,
      "handle in2 : " + handle,
      "VFS_proxy_client_i::cmCreate_in() thread start",
      "VFS_proxy_client_i::cmCreate_in() thread _refCount = 1",  // a latch of another process
      "VFS_proxy_client_i::VFS_proxy_client_i(127.0.0.1)",
      "VFS_proxy_client_i::pszVFSIPAddress = 127.0.0.1",
      "<<copy_data>> from 127.0.0.1 " + std::to_string(port) + " to 127.0.0.1 " + data_port,
      "<<tcp2tcp>> invoked.",
      "handle in Close: " + handle,
      "VFS_proxy_client_i::cmClose()",
      "VFS_proxy_client::cmCreate_in() thread release",
      "VFS_proxy_client::cmCreate_in() thread after release",
      "VFS_proxy_client::cmCreate_in() thread end",
  };
  EXPECT_EQ(lines_in_order(out, expected), expected.size()) << out;
}

TEST_F(Upload, AStrangerIsTurnedAwayAndNobodyWithinTheWindowFailsTheUpload) {
  bed::ContentManager cm;
  bed::Filegate gate(names);
  const int port = bed::free_port();
  lock_manager_var lm = start(gate, "movie", "127.0.0.1", port);
  int stranger = connect_from("127.0.0.2", port);
  ASSERT_GE(stranger, 0);
  char c;
  EXPECT_LE(recv(stranger, &c, 1, 0), 0);  // closed unread
  close(stranger);
  // The real 20-second window, once.
  EXPECT_EQ(lm->wait(), lm_failed);
  const std::string out = gate.process().out();
  EXPECT_NE(out.find("Error: 104 during copying data: Timeout expired for a call from a client"),
            std::string::npos)
      << out;
  EXPECT_TRUE(cm.wait_log("cm_session_abort handle="));
  EXPECT_FALSE(cm.has_title("movie"));
}

TEST_F(Upload, AContentManagerThatResetsMidStreamFailsTheUploadOnly) {
  bed::ContentManager::Options o;
  o.reset_create_after = 100000;
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  const int port = bed::free_port();
  lock_manager_var lm = start(gate, "movie", "127.0.0.1", port);
  send_movie(port, random_bytes(16 * 1024 * 1024));
  EXPECT_EQ(lm->wait(), lm_failed);
  EXPECT_NE(gate.process().out().find("Error: 111 during copying data: Write error...aborting."),
            std::string::npos)
      << gate.process().out();
  EXPECT_TRUE(gate.process().running());
  VFS_proxy_client_var c = client_of(gate);
  vfs_CMStatOut stat;
  c->cmStat(stat);
  EXPECT_FALSE(cm.has_title("movie"));
}

// A sender that sends a little and then neither sends nor closes, and a data
// port that stops reading: either ends the upload at the relay's limit as
// failed, and the partial title goes with the aborted session.
TEST_F(Upload, ASideThatStopsMovingFailsTheUploadAtTheRelayLimit) {
  struct {
    const char* what;
    long long stall_after;  // the data port reads this much, then stops (-1: never)
    size_t sent;            // what the sender sends before it stops
    const char* line;
  } cases[] = {
      {"the sender stalls", -1, 1000, "Error: 112 during copying data: Read error...aborting."},
      {"the data port stops reading", 100000, 64 * 1024 * 1024,
       "Error: 111 during copying data: Write error...aborting."},
  };
  for (const auto& c : cases) {
    bed::ContentManager::Options o;
    o.pause_create_after = c.stall_after;
    bed::ContentManager cm(o);
    bed::Filegate::Options g;
    g.env = {"FILEGATE_RELAY_TIMEOUT=1"};
    g.args = {"-e"};  // the names of the case before
    bed::Filegate gate(names, g);
    const int port = bed::free_port();
    lock_manager_i* latch = nullptr;
    lock_manager_var lm = start(gate, "movie", "127.0.0.1", port, latch);
    const std::string bytes = random_bytes(c.sent);  // made before the relay's clock runs
    const int fd = connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0) << c.what;
    // The sender keeps its connection open: only the limit ends the relay.
    std::thread sender([&] { bed::send_all(fd, bytes); });
    lock_manager_status status = lm_success;
    EXPECT_TRUE(latch->wait_for(60s, status)) << c.what;
    EXPECT_EQ(status, lm_failed) << c.what;
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    EXPECT_TRUE(gate.process().wait_out(c.line)) << c.what << "\n" << gate.process().out();
    EXPECT_TRUE(gate.process().wait_out("  reason: Connection timed out")) << c.what;
    EXPECT_TRUE(cm.wait_log("cm_session_abort handle=")) << c.what;
    EXPECT_FALSE(cm.has_title("movie")) << c.what;
  }
}

TEST_F(Upload, ASessionThatDoesNotCloseFailsTheUpload) {
  bed::ContentManager::Options o;
  o.fail = {"cm_session_close=1"};
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  const int port = bed::free_port();
  lock_manager_var lm = start(gate, "movie", "127.0.0.1", port);
  EXPECT_TRUE(send_movie(port, "short movie"));
  EXPECT_EQ(lm->wait(), lm_failed);
  EXPECT_NE(gate.process().out().find("Error: 1: cmClose: FAILED"), std::string::npos)
      << gate.process().out();
}

TEST_F(Upload, AFailedCreateRaisesAndLeavesTheLatchToItsOwner) {
  bed::ContentManager::Options o;
  o.fail = {"cm_session_create=13"};
  bed::ContentManager cm(o);
  bed::Filegate gate(names);
  VFS_proxy_client_var c = client_of(gate);
  lock_manager_var lm = create_lm();
  std::string reason;
  EXPECT_EQ(gw::gateway_code(
                [&] {
                  c->cmCreate_in(lm.in(), gw::create_request("movie"), "127.0.0.1",
                                 static_cast<CORBA::UShort>(bed::free_port()));
                },
                &reason),
            static_cast<int>(vfs_CMSTATUS_TITLE_ALREADY_EXISTS));
  EXPECT_EQ(reason, "TITLE ALREADY EXISTS");
  EXPECT_NE(gate.process().out().find(
                "\nVFS_proxy_client_i::cmCreate(movie) failed,TITLE ALREADY EXISTS\n"),
            std::string::npos)
      << gate.process().out();
  // The gateway released nothing: our own release is the one that counts.
  lm->release(lm_success);
  EXPECT_EQ(lm->wait(), lm_success);
  EXPECT_EQ(gate.process().out().find("thread start"), std::string::npos);
}

// True once this namespace's interfaces have joined the group.
bool joined(const std::string& group) {
  in_addr a{};
  inet_pton(AF_INET, group.c_str(), &a);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", a.s_addr);  // as /proc/net/igmp writes it
  return bed::read_file("/proc/net/igmp").find(hex) != std::string::npos;
}

TEST_F(Upload, AMulticastGroupsDatagramsBecomeTheTitle) {
  if (!bed::in_private_netns()) GTEST_SKIP() << "multicast is only tested in the namespace";
  bed::ContentManager cm;
  bed::Filegate gate(names);
  const int port = bed::free_port("127.0.0.1", SOCK_DGRAM);
  lock_manager_var lm = start(gate, "movie", "239.1.2.7", port);
  ASSERT_TRUE(bed::eventually([&] { return joined("239.1.2.7"); }));

  std::string sent;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = ipv4("239.1.2.7", port);
  std::mt19937 gen(5);
  for (int i = 0; i < 400; ++i) {
    std::string gram(1000 + i, '\0');
    for (char& ch : gram) ch = static_cast<char>(gen());
    sendto(fd, gram.data(), gram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sent += gram;
    std::this_thread::sleep_for(1ms);  // paced, as a streaming sender is
  }
  close(fd);
  EXPECT_EQ(lm->wait(), lm_success);  // after two seconds of silence
  EXPECT_EQ(hash_of(cm.title("movie")), hash_of(sent));
  EXPECT_EQ(cm.title("movie").size(), sent.size());
}

TEST_F(Upload, ACopyBetweenTwoVideoServersEndsAsACleanFailure) {
  bed::ContentManager cm;
  cm.put_title("source", "the movie's bytes");
  bed::Filegate::Options a, b;
  a.name = "vfs_a";
  a.kill_name = "vfs_a_kill";
  b.name = "vfs_b";
  b.kill_name = "vfs_b_kill";
  bed::Filegate from(names, a), to(names, b);

  // What the main server's copy thread does: open the source for reading,
  // have the target fill a new title from the source's data port, wait.
  VFS_proxy_client_var src = client_of(from);
  vfs_CMOpenOut opened;
  src->cmOpen(gw::open_request("source"), opened);
  CORBA::String_var address = src->getVFSIPAddress();
  lock_manager_var lm = start(to, "copy", address.in(), static_cast<int>(opened.port));
  EXPECT_EQ(lm->wait(), lm_failed);

  // Its failure path: the target record goes with its title, the source is closed.
  VFS_proxy_client_var dst = client_of(to);
  gw::gateway_code([&] { dst->cmDelete("copy"); });
  src->cmClose(opened.handle);
  vfs_CMSessionList_var sessions;
  dst->cmSessionList(sessions.out());
  EXPECT_EQ(sessions->len, 0u);
  EXPECT_FALSE(cm.has_title("copy"));
  EXPECT_EQ(cm.title("source"), "the movie's bytes");
  EXPECT_TRUE(to.process().running());
}

}  // namespace
