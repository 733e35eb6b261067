// vaultgate as a process, found through omniNames, driving the archive
// emulator: every operation, checked in the archive's command log.
#include "ftp_archive.h"
#include "gateway_bed.h"
#include "request_checks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <functional>
#include <set>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Builds the gateway's server from the archive's own address and login. The directory is empty
// unless one is given.
vg::Server server_of(const bed::FtpArchive& a, const std::string& dir = "") {
  return {a.host(), a.port(), dir, a.user(), a.password()};
}

// Counts exact matches. The tests count "CONNECT" entries in the archive's log, one for each
// session opened.
int count_of(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// True when the commands hold these entries in this order.
bool in_order(const Lines& commands, const Lines& wanted) {
  // Greedy subsequence match: at moves on only when the next wanted entry comes, and anything in
  // between is skipped. For commands {A, X, B}, wanted {A, B} gives at = 2, true; wanted {B, A}
  // gives at = 1, false. A duplicate in wanted needs two entries.
  std::size_t at = 0;
  for (const std::string& c : commands)
    if (at < wanted.size() && c == wanted[at]) ++at;
  return at == wanted.size();
}

// Subclasses pass archive options through the constructor. The archive is declared before the
// gateway, so it is built first and destroyed after the gateway that talks to it.
class ArchiveGateway : public ::testing::Test {
 protected:
  explicit ArchiveGateway(bed::FtpArchive::Options options = {}) : archive(options) {}
  // A fresh gateway process per test, started only once the archive is up.
  void SetUp() override { gateway = std::make_unique<vg::Gateway>(server_of(archive)); }
  bed::FtpArchive archive;
  std::unique_ptr<vg::Gateway> gateway;
};

TEST_F(ArchiveGateway, ListStatusDeleteRename) {
  // 1048576 bytes, the size that the status and the rename check later.
  archive.put("a.mpg", std::string(1048576, 'a'));
  archive.put("b.mpg", "bb");
  AS_proxy_client_var c = gateway->client();

  AS_proxy_client::file_names_var names = c->get_list_of_files();
  std::set<std::string> got;
  for (CORBA::ULong i = 0; i < names->length(); ++i) got.insert(names[i].in());
  EXPECT_EQ(got, (std::set<std::string>{"a.mpg", "b.mpg"}));
  // The gateway's trace gives the count it returned.
  EXPECT_TRUE(gateway->process().wait_out("AS_proxy_client_i::get_list_of_files(): 2"));

  file_status_var st = c->get_file_status("a.mpg");
  EXPECT_EQ(st->Is_in_cache, 0);
  EXPECT_EQ(st->Size, 1048576);
  EXPECT_EQ(std::string(st->Modify_date.in()).size(), 12u);
  std::string reason;
  // A status asked for a missing file raises -10 with this reason.
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("none.mpg"); }, &reason), -10);
  EXPECT_EQ(reason, "File not found on server");

  c->delete_file("b.mpg");
  // b.mpg is already gone, so the second DELE is refused with -10.
  EXPECT_EQ(vg::code_of([&] { c->delete_file("b.mpg"); }), -10);
  c->rename_file("a.mpg", "c.mpg");
  EXPECT_EQ(bed::read_file(archive.root() + "/c.mpg").size(), 1048576u);
  EXPECT_EQ(vg::code_of([&] { c->rename_file("gone.mpg", "d.mpg"); }), -10);

  const Lines log = archive.commands();
  EXPECT_TRUE(in_order(log, {"DELE b.mpg", "DELE b.mpg", "RNFR a.mpg", "RNTO c.mpg",
                             "RNFR gone.mpg"}));
  EXPECT_EQ(bed::command_index(log, "RNTO d.mpg"), -1);  // no RNTO after a refused RNFR
  // No line starts with CWD, because the server was given an empty directory.
  for (const std::string& line : log) EXPECT_NE(line.rfind("CWD", 0), 0u) << line;
  // Creation's test login and every operation: a session each.
  EXPECT_EQ(count_of(log, "CONNECT"), 8);
}

// Nothing is put in the archive, so the listing is empty and the trace count is 0.
TEST_F(ArchiveGateway, EmptyDirectoryListsNothing) {
  AS_proxy_client_var c = gateway->client();
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  EXPECT_EQ(names->length(), 0u);
  EXPECT_TRUE(gateway->process().wait_out("AS_proxy_client_i::get_list_of_files(): 0"));
}

TEST_F(ArchiveGateway, StageBothFormsAndTheirFailures) {
  archive.put("tape.mpg", "t");
  AS_proxy_client_var c = gateway->client();
  file_status_var before = c->get_file_status("tape.mpg");
  EXPECT_EQ(before->Is_in_cache, 0);
  // Is_in_cache reads 0 before the stage and 1 after it.
  c->stage_file("tape.mpg");
  file_status_var after = c->get_file_status("tape.mpg");
  EXPECT_EQ(after->Is_in_cache, 1);
  c->stage_file_wait("tape.mpg", 0);
  c->stage_file_wait("tape.mpg", 65535);
  EXPECT_EQ(vg::code_of([&] { c->stage_file("none.mpg"); }), -10);
  EXPECT_EQ(vg::code_of([&] { c->stage_file_wait("none.mpg", 3); }), -10);
  // stage_file sends STAGE with the name alone; stage_file_wait adds its seconds, here 0 and
  // 65535. The two refused stages still reach the archive.
  EXPECT_TRUE(in_order(archive.commands(), {"STAGE tape.mpg", "STAGE tape.mpg 0",
                                            "STAGE tape.mpg 65535", "STAGE none.mpg",
                                            "STAGE none.mpg 3"}));
  const std::string out = gateway->out();
  EXPECT_NE(out.find("AS_proxy_client_i::stage_file_wait()\n  filename: tape.mpg\n  nsecs: 0\n"),
            std::string::npos);
}

// The archive's stage_delay option is set to 1, so staging does not finish at once.
class SlowStage : public ArchiveGateway {
 protected:
  SlowStage() : ArchiveGateway({.stage_delay = 1}) {}
};

TEST_F(SlowStage, TheCallWaitsForTheReplyOrReportsTheArchivesRefusal) {
  archive.put("tape.mpg", "t");
  AS_proxy_client_var c = gateway->client();
  c->stage_file_wait("tape.mpg", 5);  // staged within the wait
  file_status_var st = c->get_file_status("tape.mpg");
  EXPECT_EQ(st->Is_in_cache, 1);
  archive.put("tape2.mpg", "t");
  // With no seconds to wait, the delayed stage is refused and the call raises -1.
  EXPECT_EQ(vg::code_of([&] { c->stage_file_wait("tape2.mpg", 0); }), -1);  // 451
}

TEST_F(ArchiveGateway, TheTraceShowsThePasswordsLengthNeverThePassword) {
  AS_proxy_client_var c = gateway->client();
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  const std::string out = gateway->out();
  // The creation trace gives the password's length, never the password.
  EXPECT_NE(out.find("AS_proxy_i::create_client\nAS_proxy_client_i::AS_proxy_client_i()\n"
                     "AS_proxy_client_i::connect()\nFTP Server IP: 127.0.0.1\n"
                     "FTP Server Directory: \nFTP Username: archive\nFTP Password (len): " +
                     std::to_string(archive.password().size()) +
                     "\nAS_proxy_client_i::connect() successful: socket:"),
            std::string::npos)
      << out;
  // The password appears in neither the gateway's stdout nor its stderr.
  EXPECT_EQ(out.find(archive.password()), std::string::npos);
  EXPECT_EQ(gateway->err().find(archive.password()), std::string::npos);
}

TEST_F(ArchiveGateway, RetrieveToAnotherHostAndCloseTheClientAtOnce) {
  // 3 MiB plus 17 bytes. Each byte depends on its position and its 4096-byte block: i = 4097 gives
  // 28679 + 1 = 28680, which is 8 as a byte.
  std::string movie(3 * 1048576 + 17, '\0');
  for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i * 7 + i / 4096);
  archive.put("movie.mpg", movie);
  vg::Latches lm(1);
  vg::Sink sink;
  AS_proxy_client_var c = gateway->client();
  // Active mode: the gateway sends the archive a PORT for the sink on 127.0.0.2.
  c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
  // The transfer belongs to its thread now: closing the client object does
  // not disturb it.
  gateway->entry()->close_client(c.in());
  std::string got;
  ASSERT_TRUE(sink.received(got));
  EXPECT_EQ(got.size(), movie.size());
  EXPECT_EQ(vg::digest(got), vg::digest(movie));
  EXPECT_EQ(lm.result(0), "lm_success");
  // The PORT argument splits the port into high and low bytes: port 40000 gives 156,64, as 156 ×
  // 256 + 64 = 40000.
  const std::string port = "PORT 127,0,0,2," + std::to_string(sink.port() / 256) + "," +
                           std::to_string(sink.port() % 256);
  EXPECT_TRUE(in_order(archive.commands(), {port, "RETR movie.mpg"}));
  // The trace is read only after the thread's end line shows.
  EXPECT_TRUE(gateway->process().wait_out("AS_proxy_client_i::retrieve_file() thread end"));
  const std::string out = gateway->out();
  EXPECT_NE(out.find("AS_proxy_client_i::retrieve_file() thread start\n"), std::string::npos);
  EXPECT_NE(out.find("AS_proxy_client_i::retrieve_file() thread release\n"), std::string::npos);
  EXPECT_NE(out.find("AS_proxy_client_i::retrieve_file() thread after release\n"),
            std::string::npos);
}

TEST_F(ArchiveGateway, StoreFromAnotherHost) {
  std::string movie(2 * 1048576 + 3, 'x');
  // Every 97th byte is set to the low byte of its index, so the payload is not uniform.
  for (std::size_t i = 0; i < movie.size(); i += 97) movie[i] = static_cast<char>(i);
  vg::Latches lm(1);
  vg::Sender sender(movie);
  AS_proxy_client_var c = gateway->client();
  c->store_file(lm[0], "new.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  // The sender reports that its whole payload was taken.
  EXPECT_TRUE(sender.sent());
  EXPECT_EQ(lm.result(0), "lm_success");
  const std::string stored = bed::read_file(archive.root() + "/new.mpg");
  EXPECT_EQ(stored.size(), movie.size());
  EXPECT_EQ(vg::digest(stored), vg::digest(movie));
  const std::string out = gateway->out();
  EXPECT_NE(out.find("OK command1: PORT 127,0,0,2,"), std::string::npos);
  EXPECT_NE(out.find("OK command2: STOR new.mpg\n"), std::string::npos);
  EXPECT_NE(out.find("AS_proxy_client_i::store_file() thread _refCount = 1\n"),
            std::string::npos);
  // A store that succeeded is not deleted.
  EXPECT_EQ(bed::command_index(archive.commands(), "DELE new.mpg"), -1);
}

TEST_F(ArchiveGateway, StoreWithoutALatchStillCompletes) {
  vg::Sender sender("payload");
  AS_proxy_client_var c = gateway->client();
  c->store_file(lock_manager::_nil(), "nil.mpg", "127.0.0.2",
                static_cast<CORBA::UShort>(sender.port()));
  // With no latch there is nothing to wait on, so the thread's end line in the trace marks
  // completion.
  ASSERT_TRUE(gateway->process().wait_out("AS_proxy_client_i::store_file() thread end"));
  EXPECT_EQ(bed::read_file(archive.root() + "/nil.mpg"), "payload");
  const std::string out = gateway->out();
  EXPECT_NE(out.find("lockman is NULL\nAS_proxy_client_i::store_file() thread start\n"
                     "AS_proxy_client_i::store_file() thread _refCount = 4294967295\n"),
            std::string::npos)
      << out;
}

TEST_F(ArchiveGateway, AMissingFileRaisesAndTheLatchIsNeverReleased) {
  // Two latches: the first for the active call, the second for the passive one.
  vg::Latches lm(2);
  vg::Sink sink;
  AS_proxy_client_var c = gateway->client();
  std::string reason;
  // The active retrieval raises at once: its RETR is refused before any thread starts.
  EXPECT_EQ(vg::code_of(
                [&] {
                  c->retrieve_file(lm[0], "none.mpg", "127.0.0.2",
                                   static_cast<CORBA::UShort>(sink.port()));
                },
                &reason),
            -10);
  EXPECT_EQ(reason, "File not found on server");
  // Passive: the missing file shows only when the thread's RETR is refused.
  CORBA::String_var ip;
  CORBA::UShort port = 0;
  c->retrieve_file_out(lm[1], "none.mpg", ip.out(), port);
  // The passive address announced is the archive's own host.
  EXPECT_EQ(std::string(ip.in()), "127.0.0.1");
  EXPECT_EQ(lm.result(1), "lm_failed");
  EXPECT_TRUE(gateway->process().wait_out(
      "AS_proxy_client_i::retrive_file_out() exception: RETR none.mpg\n"));
  // The first latch is still closed: our own release is the one it returns.
  EXPECT_EQ(lm.result(0, 0ms), "");
  lm[0]->release(lm_success);
  EXPECT_EQ(lm.result(0), "lm_success");
}

class FailingCompletion : public ArchiveGateway {
 protected:
  FailingCompletion() : ArchiveGateway({.fail_completion = 426}) {}
};

// The archive ends each transfer with 426.
TEST_F(FailingCompletion, RetrieveAndStoreReleaseFailedAndTheStoreDeletesItsPartialFile) {
  archive.put("movie.mpg", "some bytes");
  vg::Latches lm(2);
  vg::Sink sink;
  vg::Sender sender("partial");
  AS_proxy_client_var c = gateway->client();
  c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
  EXPECT_EQ(lm.result(0), "lm_failed");
  c->store_file(lm[1], "up.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  EXPECT_EQ(lm.result(1), "lm_failed");
  // The partial STOR is followed by a DELE of the same name.
  EXPECT_TRUE(in_order(archive.commands(), {"RETR movie.mpg", "STOR up.mpg", "DELE up.mpg"}));
  // The partial file is gone from the archive's directory once the DELE has run.
  EXPECT_TRUE(bed::eventually([&] { return access((archive.root() + "/up.mpg").c_str(), F_OK) != 0; }));
  const std::string out = gateway->out();
  // The thread's trace carries the code and text of the failure.
  EXPECT_NE(out.find("AS_proxy_client_i::retrive_file() thread exception: -1: Bad FTP server "
                     "response. Wrong password ?\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("AS_proxy_client_i::store_file() thread exception: -1: "),
            std::string::npos);
}

class Failing451 : public ArchiveGateway {
 protected:
  Failing451() : ArchiveGateway({.fail_completion = 451}) {}
};

// A 451 at the end of a store fails it the same way and deletes the partial file.
TEST_F(Failing451, StoreReleasesFailed) {
  vg::Latches lm(1);
  vg::Sender sender("partial");
  AS_proxy_client_var c = gateway->client();
  c->store_file(lm[0], "up.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  EXPECT_EQ(lm.result(0), "lm_failed");
  EXPECT_TRUE(in_order(archive.commands(), {"STOR up.mpg", "DELE up.mpg"}));
}

TEST_F(ArchiveGateway, RefusedPortAndStorRaiseWithoutDeleting) {
  vg::Latches lm(1);
  AS_proxy_client_var c = gateway->client();
  // The archive refuses PORT to a privileged port: the failure keeps the
  // code's text, and the trace gives the daemon's reply on a line of its own.
  const std::string code_text = "Bad FTP server response. Wrong password ?";
  const std::string refused =
      "  The archive refused PORT 127,0,0,2,0,80: 501 PORT against the privileged port \"80\" "
      "refused.\n";
  std::string reason;
  // Port 80 is 0 × 256 + 80, hence "0,80" in the PORT line. The refusal raises -1 from the call
  // itself.
  EXPECT_EQ(vg::code_of([&] { c->store_file(lm[0], "x.mpg", "127.0.0.2", 80); }, &reason), -1);
  EXPECT_EQ(reason, code_text);
  EXPECT_TRUE(gateway->process().wait_out("\nFAILED command1: PORT 127,0,0,2,0,80, output: " +
                                          code_text + "\n" + refused))
      << gateway->out();
  // A retrieval's refused PORT traces the reply too, with no line of its own before.
  EXPECT_EQ(vg::code_of([&] { c->retrieve_file(lm[0], "x.mpg", "127.0.0.2", 81); }, &reason), -1);
  EXPECT_EQ(reason, code_text);
  EXPECT_TRUE(gateway->process().wait_out(
      "  The archive refused PORT 127,0,0,2,0,81: 501 PORT against the privileged port \"81\" "
      "refused.\n"))
      << gateway->out();
  // A STOR refused by the archive (a directory stands in the way).
  mkdir((archive.root() + "/dir.mpg").c_str(), 0755);
  vg::Sender sender("x");
  // The STOR is refused with -10 after the PORT went through.
  EXPECT_EQ(vg::code_of([&] {
              c->store_file(lm[0], "dir.mpg", "127.0.0.2",
                            static_cast<CORBA::UShort>(sender.port()));
            }),
            -10);
  EXPECT_TRUE(gateway->process().wait_out("FAILED command2: STOR dir.mpg, output: File not "
                                          "found on server"));
  // A refused STOR left no file, and no DELE is sent for it.
  EXPECT_EQ(bed::command_index(archive.commands(), "DELE dir.mpg"), -1);
  // lm[0] was passed to three calls that all raised, so the test releases it itself.
  lm[0]->release(lm_success);
  EXPECT_EQ(lm.result(0), "lm_success");  // the gateway never released it
}

TEST_F(ArchiveGateway, UnsafeNamesAndAddressesAreRefusedBeforeAnyConnection) {
  vg::Latches lm(1);
  AS_proxy_client_var c = gateway->client();
  // Connections made by the client's creation, before any of the cases.
  const int before = count_of(archive.commands(), "CONNECT");
  struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"CR", [&] { c->delete_file("a\rDELE b"); }},
      {"LF to delete", [&] { c->delete_file("x\nDELE y"); }},
      {"LF", [&] { c->get_file_status("a\nb"); }},
      {"dotdot", [&] { c->rename_file("../etc/x", "y"); }},
      {"new name", [&] { c->rename_file("x", "sub/../../y"); }},
      {"leading slash", [&] { c->stage_file("/etc/passwd"); }},
      {"stage wait", [&] { c->stage_file_wait("..", 1); }},
      {"host name", [&] { c->retrieve_file(lm[0], "a", "localhost", 2000); }},
      {"short address", [&] { c->store_file(lm[0], "a", "127.1", 2000); }},
      {"address with CR LF", [&] { c->retrieve_file(lm[0], "a", "127.0.0.2\r\n", 2000); }},
      {"port 0", [&] { c->retrieve_file(lm[0], "a", "127.0.0.2", 0); }},
      {"retrieve_out name", [&] {
         CORBA::String_var ip;
         CORBA::UShort port;
         c->retrieve_file_out(lm[0], "a\r\n", ip.out(), port);
       }},
  };
  // Every case raises kRequestRefused: a name with CR or LF, "..", a leading slash, a host name, a
  // short address, an address with CR LF, port 0.
  for (auto& k : cases) EXPECT_EQ(vg::code_of(k.call), kRequestRefused) << k.what;
  // No case opened a session: each was refused before any connection.
  EXPECT_EQ(count_of(archive.commands(), "CONNECT"), before);
  // The traced name stays on its line: it forges no line of its own.
  const std::string out = gateway->out();
  // The trace shows the LF as the two characters backslash and n.
  EXPECT_NE(out.find("AS_proxy_client_i::delete_file()\n  file name: x\\nDELE y\n"),
            std::string::npos)
      << out;
  // No trace line starts with the injected command.
  EXPECT_EQ(out.find("\nDELE y\n"), std::string::npos);
  lm[0]->release(lm_success);
  EXPECT_EQ(lm.result(0), "lm_success");
}

TEST_F(ArchiveGateway, CloseClientCountsAndDestroysTheObject) {
  AS_proxy_client_var c = gateway->client();
  // A nil client is closed first, then the real one.
  gateway->entry()->close_client(AS_proxy_client::_nil());
  gateway->entry()->close_client(c.in());
  ASSERT_TRUE(gateway->process().wait_out("AS_proxy_i:: close_client refCount=0\n"));
  const std::string out = gateway->out();
  EXPECT_NE(out.find("AS_proxy_i:: close_client refCount=1\nAS_proxy_i:: close_client "
                     "refCount=0\n"),
            std::string::npos)
      << out;
  // The closed client's object is destroyed, so calls on it raise OBJECT_NOT_EXIST.
  EXPECT_THROW(c->get_list_of_files(), CORBA::OBJECT_NOT_EXIST);
  // A second close, and the entry object passed as a client, change nothing.
  gateway->entry()->close_client(c.in());
  CORBA::Object_var entry_as_object = CORBA::Object::_duplicate(gateway->entry());
  // _unchecked_narrow types the entry object as a client without asking the server.
  AS_proxy_client_var pretend = AS_proxy_client::_unchecked_narrow(entry_as_object.in());
  gateway->entry()->close_client(pretend.in());
  // The gateway still creates and serves new clients after all of these closes.
  AS_proxy_client_var fresh = gateway->client();
  AS_proxy_client::file_names_var names = fresh->get_list_of_files();
  const std::string later = gateway->out();
  std::size_t lines = 0;
  // Counts occurrences by searching again from one past each match.
  for (std::size_t at = later.find("close_client refCount="); at != std::string::npos;
       at = later.find("close_client refCount=", at + 1))
    ++lines;
  // Only the two lines of the first closes: the second close and the pretend client add none.
  EXPECT_EQ(lines, 2u);
}

// Reads what a passive address sends, to its end.
std::string read_from(const std::string& ip, int port) {
  // Connects to the passive address and reads until the peer closes or recv fails. A refused
  // connect returns an empty string.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  std::string bytes;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

// The two files differ in size and byte, so each read tells which file it got.
TEST_F(ArchiveGateway, TransfersWaitSideBySideEachOnItsOwnSession) {
  archive.put("one.mpg", std::string(300000, '1'));
  archive.put("two.mpg", std::string(200000, '2'));
  vg::Latches lm(2);
  AS_proxy_client_var c = gateway->client();
  CORBA::String_var ip1, ip2;
  CORBA::UShort port1 = 0, port2 = 0;
  c->retrieve_file_out(lm[0], "one.mpg", ip1.out(), port1);
  c->retrieve_file_out(lm[1], "two.mpg", ip2.out(), port2);
  // Each passive retrieval has its own listener, so the ports differ.
  EXPECT_NE(port1, port2);
  // The second finishes first; the first is still waiting meanwhile.
  EXPECT_EQ(read_from(ip2.in(), port2), std::string(200000, '2'));
  EXPECT_EQ(lm.result(1), "lm_success");
  // A zero wait returns "" while the first latch is still unreleased.
  EXPECT_EQ(lm.result(0, 0ms), "");
  // The servant goes on serving beside the waiting thread.
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  EXPECT_EQ(read_from(ip1.in(), port1), std::string(300000, '1'));
  EXPECT_EQ(lm.result(0), "lm_success");
}

// Two archives, each with its own gateway, on one host or on two: each
// gateway lists its own archive only, and a file goes from one to the other.
TEST(ArchiveToArchive, RetrieveOutOnOneStoreIntoTheOther) {
  // Archive a's host and archive b's host.
  struct Case {
    std::string from, to;
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.2", "127.0.0.1"},
                        {"127.0.0.1", "127.0.0.2"}};
  std::string movie(5 * 1048576 + 1, '\0');
  // 5 MiB plus one byte; byte i holds i mod 251.
  for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i % 251);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from + " -> " + k.to);
    bed::FtpArchive a({.host = k.from}), b({.host = k.to});
    a.put("movie.mpg", movie);
    b.put("other.mpg", "other");
    // Each archive has its own gateway process.
    vg::Gateway ga(server_of(a)), gb(server_of(b));
    vg::Latches lm(2);
    AS_proxy_client_var ca = ga.client(), cb = gb.client();
    AS_proxy_client::file_names_var listed_a = ca->get_list_of_files();
    AS_proxy_client::file_names_var listed_b = cb->get_list_of_files();
    ASSERT_EQ(listed_a->length(), 1u);
    EXPECT_STREQ(listed_a[0u].in(), "movie.mpg");
    ASSERT_EQ(listed_b->length(), 1u);
    EXPECT_STREQ(listed_b[0u].in(), "other.mpg");

    CORBA::String_var ip;
    CORBA::UShort port = 0;
    // Passive on a: the gateway returns a's data address and its thread waits for a reader.
    ca->retrieve_file_out(lm[0], "movie.mpg", ip.out(), port);
    // The data address is archive a's host.
    EXPECT_EQ(std::string(ip.in()), k.from);
    EXPECT_TRUE(ga.process().wait_out("AS_proxy_client_i::retrieve_file_out()\n  source_IP: " +
                                      std::string(ip.in()) + ", source_port: " +
                                      std::to_string(port) + "\n"));
    // b's gateway stores from a's data address, so the bytes go from archive to archive.
    cb->store_file(lm[1], "copy.mpg", ip.in(), port);
    EXPECT_EQ(lm.result(0), "lm_success") << ga.out() << ::testing::PrintToString(a.commands());
    EXPECT_EQ(lm.result(1), "lm_success") << gb.out();
    const std::string copy = bed::read_file(b.root() + "/copy.mpg");
    EXPECT_EQ(copy.size(), movie.size());
    EXPECT_EQ(vg::digest(copy), vg::digest(movie));
    // a served the retrieval and never saw the STOR.
    EXPECT_TRUE(in_order(a.commands(), {"PASV", "RETR movie.mpg"}));
    EXPECT_EQ(bed::command_index(a.commands(), "STOR copy.mpg"), -1);
  }
}

class RefusedPassive : public ArchiveGateway {
 protected:
  RefusedPassive() : ArchiveGateway({.refuse_pasv = true}) {}
};

// The archive refuses PASV, so the listing, the status and the passive retrieval each raise -8.
TEST_F(RefusedPassive, ListingAndPassiveRetrieveFailWithTheirCode) {
  vg::Latches lm(1);
  AS_proxy_client_var c = gateway->client();
  EXPECT_EQ(vg::code_of([&] { c->get_list_of_files(); }), -8);
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("a"); }), -8);
  EXPECT_EQ(vg::code_of([&] {
              CORBA::String_var ip;
              CORBA::UShort port;
              c->retrieve_file_out(lm[0], "a", ip.out(), port);
            }),
            -8);
  // No call took the latch, so the test releases it itself.
  lm[0]->release(lm_failed);
  EXPECT_EQ(lm.result(0), "lm_failed");
}

TEST(ArchiveLogin, WrongPasswordAndMissingDirectory) {
  bed::FtpArchive archive;
  mkdir((archive.root() + "/movies").c_str(), 0755);
  archive.put("movies/in.mpg", "x");

  vg::Server wrong = server_of(archive);
  // Changes the last character to x, or to y when it already is x, so the password always differs.
  // back() needs a non-empty password.
  wrong.password.back() = wrong.password.back() == 'x' ? 'y' : 'x';
  vg::Gateway bad(wrong);
  std::string reason;
  // The client's creation fails at login with -1.
  EXPECT_EQ(vg::code_of([&] { bad.client(); }, &reason), -1);
  EXPECT_EQ(reason, "Bad FTP server response. Wrong password ?");

  // A missing directory fails the creation with -10, and the trace names the CWD.
  vg::Gateway nodir(server_of(archive, "no_such_dir"));
  EXPECT_EQ(vg::code_of([&] { nodir.client(); }, &reason), -10);
  EXPECT_TRUE(nodir.process().wait_out("CWD no_such_dir\n"));

  vg::Gateway indir(server_of(archive, "movies"));
  AS_proxy_client_var c = indir.client();
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  ASSERT_EQ(names->length(), 1u);
  EXPECT_EQ(std::string(names[0].in()), "in.mpg");
  // At least two sessions changed into the directory: the creation's and the listing's.
  EXPECT_GE(count_of(archive.commands(), "CWD movies"), 2);
}

// Latch servers that are gone: each release raises, in the success case and in the failure case.
TEST(ArchiveLatch, AReleaseThatFailsIsPrintedAndTheThreadStillEnds) {
  struct {
    int completion;    // the archive's end-of-transfer reply; 0: 226
    std::string line;  // what the thread prints for the failed release
  } cases[] = {
      {0, "Exception during AS_proxy_client_i::retrieve_file()thread release success:CORBA::"},
      {426, "Exception during AS_proxy_client_i::retrieve_file() thread release failed:CORBA::"},
  };
  for (const auto& k : cases) {
    bed::FtpArchive archive({.fail_completion = k.completion});
    archive.put("movie.mpg", "bytes");
    vg::Gateway gateway(server_of(archive));
    vg::Sink sink;
    lock_manager_var gone;
    {
      vg::Latches lm(1);
      // The reference is duplicated before the latches go out of scope. Signal 9 kills their
      // server, so the gateway's release meets a dead object.
      gone = lock_manager::_duplicate(lm[0]);
      lm.process(0).stop(9);
    }
    AS_proxy_client_var c = gateway.client();
    c->retrieve_file(gone.in(), "movie.mpg", "127.0.0.2",
                     static_cast<CORBA::UShort>(sink.port()));
    ASSERT_TRUE(gateway.process().wait_out("AS_proxy_client_i::retrieve_file() thread end\n"));
    // The leading newline makes the line start at the beginning of a trace line.
    EXPECT_NE(gateway.out().find("\n" + k.line), std::string::npos) << gateway.out();
  }
}

// An archive that accepts and then says nothing: the call that meets it
// ends at the reply limit with the code of a lost peer, and the gateway,
// whose calls are served one at a time, serves the next ones at once.
TEST(SilentArchive, ACallEndsAtTheReplyLimitAndTheNextIsServed) {
  // Only the first connection is left without a greeting; later ones are answered.
  bed::FtpArchive archive({.silent_greetings = 1});
  archive.put("a.mpg", "a");
  // Reply limit of 1.
  vg::Gateway gateway(server_of(archive), {"VAULTGATE_REPLY_TIMEOUT=1"});
  // Guards far beyond the limit, so that a gateway that hangs fails the test
  // instead of holding it.
  AS_proxy_var entry = AS_proxy::_duplicate(gateway.entry());
  // 60000 ms per call on the entry object.
  omniORB::setClientCallTimeout(entry.in(), 60000);
  std::string reason;
  // create_client runs on its own thread while the test watches the archive.
  auto first = std::async(std::launch::async, [&] {
    return vg::code_of([&] { AS_proxy_client_var c = entry->create_client(); }, &reason);
  });
  // The archive has taken the silent connection.
  ASSERT_TRUE(bed::eventually([&] { return count_of(archive.commands(), "SILENT") == 1; }));
  // Asked while the first call waits, answered once it has ended.
  EXPECT_FALSE(entry->_non_existent());
  // A lost peer: -2, "FTP IO error".
  EXPECT_EQ(first.get(), -2);
  EXPECT_EQ(reason, "FTP IO error");
  EXPECT_TRUE(gateway.process().wait_out("  FTP connection: Connection timed out\n"))
      << gateway.out();

  // The next creation is answered, so this call and its listing succeed.
  AS_proxy_client_var c = entry->create_client();
  omniORB::setClientCallTimeout(c.in(), 60000);
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  ASSERT_EQ(names->length(), 1u);
  EXPECT_STREQ(names[0u].in(), "a.mpg");
}

// The wait of STAGE with seconds has those seconds on top of the reply limit.
TEST(SlowArchive, AStageThatWaitsHasItsSecondsOnTopOfTheReplyLimit) {
  // Stage delay of 2 against a reply limit of 1: the plain stage raises -2. The wait of 5 gives 1
  // + 5 = 6, which covers the delay.
  bed::FtpArchive archive({.stage_delay = 2});
  archive.put("tape.mpg", "t");
  vg::Gateway gateway(server_of(archive), {"VAULTGATE_REPLY_TIMEOUT=1"});
  AS_proxy_client_var c = gateway.client();
  EXPECT_EQ(vg::code_of([&] { c->stage_file("tape.mpg"); }), -2);
  EXPECT_EQ(vg::code_of([&] { c->stage_file_wait("tape.mpg", 5); }), 1);  // none raised
}

// A transfer whose end is never reported: its completion thread stops
// waiting at the transfer limit, closes the session and releases failed.
TEST(HeldCompletion, ATransferThatNeverEndsIsReleasedFailedAtTheTransferLimit) {
  // The file at this path is passed to the archive's hold_completion option and removed only once
  // both latches have been released failed.
  const std::string hold = bed::make_temp_dir("hold") + "/hold";
  bed::write_file(hold, "");
  bed::FtpArchive archive({.hold_completion = hold});
  archive.put("movie.mpg", "some bytes");
  // Transfer limit of 1 for the completion threads.
  vg::Gateway gateway(server_of(archive), {"VAULTGATE_TRANSFER_TIMEOUT=1"});
  vg::Latches lm(2);
  vg::Sink sink;
  vg::Sender sender("partial");
  AS_proxy_client_var c = gateway.client();
  c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
  c->store_file(lm[1], "up.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  // Generous waits, so that a thread that never gives up fails the test instead of holding it.
  EXPECT_EQ(lm.result(0, 60s), "lm_failed");
  EXPECT_EQ(lm.result(1, 60s), "lm_failed");
  // The two threads write their lines side by side: each line is looked
  // for on its own, the reason once for each.
  const std::string out = gateway.out();
  for (const char* line : {"AS_proxy_client_i::retrive_file() thread exception: -2: FTP IO error\n",
                           "AS_proxy_client_i::store_file() thread exception: -2: FTP IO error\n"})
    EXPECT_NE(out.find(line), std::string::npos) << out;
  const std::string reason = "\n  FTP connection: Connection timed out\n";
  // The reason must occur twice, once from each thread, hence the second search from one past the
  // first.
  const std::size_t first = out.find(reason);
  EXPECT_TRUE(first != std::string::npos && out.find(reason, first + 1) != std::string::npos)
      << out;
  unlink(hold.c_str());
}

// A latch whose server takes the release and never answers it: the
// completion thread's call ends at the gateway's call time-out.
TEST(ArchiveLatch, AReleaseNeverAnsweredEndsAtTheCallTimeOut) {
  bed::FtpArchive archive;
  archive.put("movie.mpg", "bytes");
  // Call time-out of 1 for the gateway's own outgoing calls.
  vg::Gateway gateway(server_of(archive), {"GATEWAY_CALL_TIMEOUT=1"});
  vg::Sink sink;
  vg::Latches lm(1);
  // SIGSTOP freezes the latch server: it takes the release call but never answers.
  lm.process(0).signal(SIGSTOP);
  AS_proxy_client_var c = gateway.client();
  c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
  EXPECT_TRUE(gateway.process().wait_out("AS_proxy_client_i::retrieve_file() thread end\n", 60s));
  EXPECT_NE(gateway.out().find("Exception during AS_proxy_client_i::retrieve_file()thread "
                               "release success:CORBA::TIMEOUT"),
            std::string::npos)
      << gateway.out();
  // Resumes the stopped latch server before the test ends.
  lm.process(0).signal(SIGCONT);
}

}  // namespace
