// vaultgate as a process against vsftpd: the standard commands work, and
// what vsftpd lacks of an archive (its LIST layout, STAGE) fails cleanly.
#include "ftp_archive.h"
#include "gateway_bed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;

// The gateway's Server for this daemon, with dir as the directory it changes into. "nowhere" makes
// CWD fail and "movies" shows up as "CWD movies" in the daemon's log.
vg::Server server_of(const bed::Vsftpd& v, const std::string& dir = "") {
  return {v.host(), v.port(), dir, v.user(), v.password()};
}

// Two files of 4 and 2 bytes are put before the gateway starts, so its first listing already holds
// both.
class VsftpdGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    vsftpd.put("a.mpg", "aaaa");
    vsftpd.put("b.mpg", "bb");
    gateway = std::make_unique<vg::Gateway>(server_of(vsftpd));
  }
  bed::Vsftpd vsftpd;
  // Declared after vsftpd, so the gateway is destroyed before the daemon it talks to.
  std::unique_ptr<vg::Gateway> gateway;
};

// Listing, delete, rename, then a rename of a missing file. The daemon's log must show RNFR sent
// but no RNTO after it was refused.
TEST_F(VsftpdGateway, ListDeleteRename) {
  AS_proxy_client_var c = gateway->client();
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  std::set<std::string> got;
  for (CORBA::ULong i = 0; i < names->length(); ++i) got.insert(names[i].in());
  EXPECT_EQ(got, (std::set<std::string>{"a.mpg", "b.mpg"}));  // no CR left on a name
  c->delete_file("b.mpg");
  // access failing means the deleted file is gone from the daemon's tree.
  EXPECT_NE(access((vsftpd.root() + "/b.mpg").c_str(), F_OK), 0);
  c->rename_file("a.mpg", "c.mpg");
  EXPECT_EQ(bed::read_file(vsftpd.root() + "/c.mpg"), "aaaa");
  EXPECT_NE(vg::code_of([&] { c->rename_file("gone.mpg", "d.mpg"); }), 1);
  const std::vector<std::string> log = vsftpd.commands();
  EXPECT_GE(bed::command_index(log, "NLST"), 0);
  EXPECT_GE(bed::command_index(log, "RNFR gone.mpg"), 0);
  // command_index gives -1 for a command absent from the log.
  EXPECT_EQ(bed::command_index(log, "RNTO d.mpg"), -1);
}

TEST_F(VsftpdGateway, RetrieveAndStoreOverPortToAnotherHost) {
  std::string movie(4 * 1048576 + 5, '\0');
  // Byte i is i*13 cut to a char. Because 13 is odd, every 256 bytes run through all 256 values,
  // and the 4 MiB + 5 size leaves a partial last block.
  for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i * 13);
  vsftpd.put("movie.mpg", movie);
  vg::Latches lm(2);
  AS_proxy_client_var c = gateway->client();
  vg::Sink sink;
  c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
  std::string got;
  ASSERT_TRUE(sink.received(got));
  EXPECT_EQ(vg::digest(got), vg::digest(movie));
  EXPECT_EQ(lm.result(0), "lm_success");

  vg::Sender sender(movie);
  c->store_file(lm[1], "copy.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  EXPECT_EQ(lm.result(1), "lm_success");
  EXPECT_EQ(vg::digest(bed::read_file(vsftpd.root() + "/copy.mpg")), vg::digest(movie));
}

// retrieve_file_out reports where vsftpd waits with the data (ip, port). The emulator's gateway is
// told to store from that address, so the file moves daemon to daemon.
TEST_F(VsftpdGateway, PassiveRetrieveOutIntoTheEmulator) {
  std::string movie(1048576 + 9, 'v');
  vsftpd.put("movie.mpg", movie);
  bed::FtpArchive archive;
  vg::Gateway into({archive.host(), archive.port(), "", archive.user(), archive.password()});
  vg::Latches lm(2);
  AS_proxy_client_var from = gateway->client(), to = into.client();
  CORBA::String_var ip;
  CORBA::UShort port = 0;
  from->retrieve_file_out(lm[0], "movie.mpg", ip.out(), port);
  // The address vsftpd gives for its passive data port.
  EXPECT_EQ(std::string(ip.in()), "127.0.0.1");
  to->store_file(lm[1], "movie.mpg", ip.in(), port);
  EXPECT_EQ(lm.result(0), "lm_success") << gateway->out();
  EXPECT_EQ(lm.result(1), "lm_success") << into.out() << ::testing::PrintToString(archive.commands());
  EXPECT_EQ(bed::read_file(archive.root() + "/movie.mpg"), movie);
}

// Its listing has none of the archive's columns: the size comes from SIZE,
// and only one the record cannot hold is "no size".
TEST_F(VsftpdGateway, FileStatusTakesTheSizeFromTheSizeCommand) {
  vsftpd.put("large.mpg", "");
  // A sparse file of 2^31 + 5 bytes, one past what a signed 32-bit Size (at most 2147483647) can
  // hold. Its status must fail with -11.
  ASSERT_EQ(::truncate((vsftpd.root() + "/large.mpg").c_str(), 2147483648LL + 5), 0);
  AS_proxy_client_var c = gateway->client();
  file_status_var st = c->get_file_status("a.mpg");
  EXPECT_EQ(st->Size, 4);
  EXPECT_EQ(st->Is_in_cache, 0);
  EXPECT_EQ(std::string(st->Modify_date.in()).size(), 12u);
  std::string reason;
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("large.mpg"); }, &reason), -11);
  EXPECT_EQ(reason, "Cannot get file size.");
  // A name the daemon does not have fails with -10, apart from the size failure.
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("none.mpg"); }), -10);
  EXPECT_GE(bed::command_index(vsftpd.commands(), "SIZE a.mpg"), 0);
}

TEST_F(VsftpdGateway, WhatAnArchiveAddsFailsCleanly) {
  AS_proxy_client_var c = gateway->client();
  // vsftpd does not know STAGE; its refusal becomes -1 for both the plain and the waiting call.
  EXPECT_EQ(vg::code_of([&] { c->stage_file("a.mpg"); }), -1);        // 500 unknown command
  EXPECT_EQ(vg::code_of([&] { c->stage_file_wait("a.mpg", 5); }), -1);
  // A refused archive command leaves the gateway serving: the two fixture files are still listed.
  AS_proxy_client::file_names_var names = c->get_list_of_files();  // still serving
  EXPECT_EQ(names->length(), 2u);
}

// A daemon that sends data only to its client's own host refuses PORT to
// any other: the failure keeps the code's text, and the gateway's trace
// gives the daemon's reply on a line of its own, so that the operator does
// not look at the password.
TEST(VsftpdPort, ARefusedPortSaysWhatTheDaemonAnswered) {
  // With port_promiscuous=NO the daemon refuses PORT to any host but its client's, here 127.0.0.2.
  bed::Vsftpd vsftpd("127.0.0.1", "port_promiscuous=NO\n");
  vsftpd.put("movie.mpg", "mmmm");
  vg::Gateway gateway(server_of(vsftpd));
  AS_proxy_client_var c = gateway.client();
  vg::Latches lm(2);
  vg::Sink sink;
  vg::Sender sender("ssss");
  const std::string code_text = "Bad FTP server response. Wrong password ?";
  // PORT gives the port as two bytes, high then low. For example, 50000 becomes 195,80, since
  // 195*256 + 80 = 50000.
  auto refused = [](int port) {
    return "\n  The archive refused PORT 127,0,0,2," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ": 500 Illegal PORT command.\n";
  };
  std::string reason;
  EXPECT_EQ(vg::code_of([&] {
              c->retrieve_file(lm[0], "movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sink.port()));
            }, &reason), -1);
  EXPECT_EQ(reason, code_text);
  // The daemon's reply must appear on its own line of the gateway's trace, after the code's text.
  EXPECT_TRUE(gateway.process().wait_out(refused(sink.port()))) << gateway.out();
  reason.clear();
  EXPECT_EQ(vg::code_of([&] {
              c->store_file(lm[1], "copy.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
            }, &reason), -1);
  EXPECT_EQ(reason, code_text);
  // The store's trace names the failed PORT command first, then the output with the code's text
  // and the refusal line.
  EXPECT_TRUE(gateway.process().wait_out("FAILED command1: PORT 127,0,0,2,")) << gateway.out();
  EXPECT_TRUE(gateway.process().wait_out(", output: " + code_text + refused(sender.port())))
      << gateway.out();
}

TEST(VsftpdLogin, WrongPasswordDirectoryAndAGoodDirectory) {
  bed::Vsftpd vsftpd;
  const std::string sub = vsftpd.root() + "/movies";
  mkdir(sub.c_str(), 0755);
  vsftpd.put("movies/in.mpg", "x");
  vg::Server wrong = server_of(vsftpd);
  // Changing the last character to x, or to y when it already is x, always gives a password that
  // differs from the right one.
  wrong.password.back() = wrong.password.back() == 'x' ? 'y' : 'x';
  vg::Gateway bad(wrong), nodir(server_of(vsftpd, "nowhere")), good(server_of(vsftpd, "movies"));
  EXPECT_EQ(vg::code_of([&] { bad.client(); }), -1);  // 530
  EXPECT_EQ(vg::code_of([&] { nodir.client(); }), -10);  // 550 to CWD
  AS_proxy_client_var c = good.client();
  AS_proxy_client::file_names_var names = c->get_list_of_files();
  ASSERT_EQ(names->length(), 1u);
  EXPECT_EQ(std::string(names[0].in()), "in.mpg");
  EXPECT_GE(bed::command_index(vsftpd.commands(), "CWD movies"), 0);
}

}  // namespace
