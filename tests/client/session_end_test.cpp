// session_end_test.cpp -- koru_client against the real koru_server when its
// session ends unused: the refusal is printed in the command's words with a
// line that says what happened and what to do, the ended session is
// forgotten, and a new log-in works.
#include "client_bed.h"
#include "koru_server.h"
#include "transcript.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const std::string kEnded =
    "Your session has ended (the server forgets a session left unused): log in again with "
    "\"login <user name>\"\n";

TEST(SessionEnd, TheClientSaysSoAndLogsInAgain) {
  bed::KoruServer server(client_bed::names());
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  bed::write_file(server.path("main_server.conf"), "session_idle_limit 1\n");
  ASSERT_TRUE(server.start()) << server.process().err();

  const std::string fifo = bed::make_temp_dir("session_end") + "/input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bed::Process::Options o;
  o.input = fifo;
  o.new_session = true;  // no terminal: an empty password is sent
  o.env = {"NS_IOR_FILE=" + client_bed::names().ior_file()};
  bed::Process client({bed::program("koru_client"), "-n", server.name()}, o);
  const int in = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  signal(SIGPIPE, SIG_IGN);
  const auto type = [&](const std::string& text) {
    ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  type("login root\nmkdir kept\ncd kept\n");
  ASSERT_TRUE(client.wait_out("Current directory: /kept\n", 20s)) << client.out();
  // Past the idle limit, by the server's clock as by ours.
  std::this_thread::sleep_for(2500ms);
  const std::size_t before = client.out().size();
  type("pwd\nunregister_AS a1\nlogin root\npwd\nquit\n");
  close(in);
  EXPECT_EQ(client.wait(30s), 1);  // as quit always ends
  const std::string after = client.out().substr(before);
  const std::string expected =
      "Get current path failed. Reason: Context verification failed\n" + kEnded +
      "\n/>Error during unregister_AS\nReason: Context verification failed"
      "\nYou are not logged in: log in first with \"login <user name>\""
      "\n/>You are now registered to Virtual File System\n"
      "Your session context is {...}\n"
      "Current path: /\n"
      "\n/>Current path: /\n"
      "\n/>";
  EXPECT_EQ(first_mismatch(expected, after), -1) << after;
  server.stop();
}

}  // namespace
