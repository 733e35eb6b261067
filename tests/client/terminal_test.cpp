// koru_client on a real terminal (a pty): passwords are read with echo off,
// echo comes back afterwards and when a signal ends the client mid-entry,
// and texts from the server are shown escaped; against the recording server
// and against the real koru_server.
#include "client_bed.h"
#include "koru_server.h"
#include "terminal_bed.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using client_bed::OnTerminal;

TEST(Terminal, PasswordsWithoutEchoThenEchoBack) {
  client_bed::Recording server =
      client_bed::start_recording("register_user ok 7\nregister_user ok 8\nlist_contents ok control\n");
  OnTerminal tty(server.name);
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());

  ASSERT_NO_FATAL_FAILURE(tty.log_in("admin", "s3cret"));
  ASSERT_TRUE(tty.wait_for("Your session context is 7"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());

  ASSERT_NO_FATAL_FAILURE(tty.change_password("admin", "s3cret", "n3w-pass"));

  ASSERT_NO_FATAL_FAILURE(tty.log_in("admin", "n3w-pass"));
  ASSERT_TRUE(tty.wait_for("Your session context is 8"));

  // A name holding a terminal control sequence is shown, not obeyed.
  tty.type("dir\n");
  ASSERT_TRUE(tty.wait_for("Name:al\\x1B[2Jien Rights:rw Owner:admin"));
  tty.type("quit\n");
  EXPECT_EQ(tty.wait_exit(), 1);

  EXPECT_EQ(tty.seen().find("s3cret"), std::string::npos) << tty.seen();
  EXPECT_EQ(tty.seen().find("n3w-pass"), std::string::npos) << tty.seen();
  EXPECT_EQ(server.calls(),
            "register_user(\"admin\" \"s3cret\")\n"
            "get_current_path(ctx=7)\n"
            "change_passwd(ctx=7 \"admin\" \"s3cret\" \"n3w-pass\")\n"
            "register_user(\"admin\" \"n3w-pass\")\n"
            "get_current_path(ctx=8)\n"
            "list_contents(ctx=8)\n");
}

TEST(Terminal, ASignalDuringPasswordEntryGivesTheEchoBack) {
  client_bed::Recording server = client_bed::start_recording("");
  const struct {
    const char* what;
    const char* typed;  // typed on the terminal, else the signal is sent
    int sig;
  } cases[] = {
      {"^C typed", "\x03", SIGINT},
      {"^\\ typed", "\x1c", SIGQUIT},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    OnTerminal tty(server.name);
    ASSERT_TRUE(tty.wait_for("\n/>")) << c.what;
    tty.type(std::string(c.sig == SIGHUP ? "passwd admin\n" : "login admin\n"));
    ASSERT_TRUE(tty.wait_for("assword:")) << c.what;
    ASSERT_FALSE(tty.echo_on()) << c.what;
    if (c.typed)
      tty.type(c.typed);
    else
      kill(tty.pid(), c.sig);
    EXPECT_EQ(tty.wait_exit(), 128 + c.sig) << c.what;
    EXPECT_TRUE(tty.echo_on()) << c.what;
  }
  EXPECT_EQ(server.calls(), "") << "no call is made for an abandoned entry";
}

}  // namespace

namespace {

// ann's password is "secret".
const char* kUsers =
    "root:qJ:0:/\n"
    "ann:$6$koruTests$WpxjamwgbwWVTE5xsaaAePRsd0uAnao/IcKtr4VkgffMfB7xn7A2fjDy20g49QvUAQ5iMTltqlIJSR9afjzF2/:3:/\n";

TEST(Terminal, RealServerTakesTheChangedPassword) {
  bed::KoruServer server(client_bed::names(), "", "koru_tty");
  bed::write_file(server.path("user_data_file"), kUsers);
  ASSERT_TRUE(server.start({"TZ=UTC"})) << server.process().err();
  OnTerminal tty(server.name());
  ASSERT_TRUE(tty.wait_for("\n/>"));

  ASSERT_NO_FATAL_FAILURE(tty.log_in("ann", "secret"));
  ASSERT_TRUE(tty.wait_for("You are now registered to Virtual File System"));
  ASSERT_TRUE(tty.wait_for("Current path: /"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());

  ASSERT_NO_FATAL_FAILURE(tty.change_password("ann", "secret", "n3w-pass"));

  // Only ann's line changed, and not to the typed text.
  const std::string users = bed::read_file(server.path("user_data_file"));
  EXPECT_EQ(users.rfind("root:qJ:0:/\nann:$", 0), 0u) << users;
  EXPECT_EQ(users.find(kUsers + 12), std::string::npos) << "ann's old hash is gone";
  EXPECT_EQ(users.find("n3w-pass"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(tty.log_in("ann", "secret"));
  ASSERT_TRUE(tty.wait_for("Can't register user\r\nReason:User password incorrect"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());
  ASSERT_NO_FATAL_FAILURE(tty.log_in("ann", "n3w-pass"));
  ASSERT_TRUE(tty.wait_for("You are now registered to Virtual File System"));
  ASSERT_TRUE(tty.wait_for("\n/>"));
  tty.type("quit\n");
  EXPECT_EQ(tty.wait_exit(), 1);

  EXPECT_EQ(tty.seen().find("secret"), std::string::npos) << tty.seen();
  EXPECT_EQ(tty.seen().find("n3w-pass"), std::string::npos) << tty.seen();
  EXPECT_EQ(server.stop(), 0);
}

// Typed at a terminal against the real koru_server: a command and its
// arguments are one line, so a missing argument is said at once, without
// waiting for another line; a name with blanks stands between quotes; a
// time, a date and a mode not in their forms are refused with the form.
TEST(Terminal, ACommandIsItsLineAndNamesMayBeQuoted) {
  bed::KoruServer server(client_bed::names(), "", "koru_tty_lines");
  bed::write_file(server.path("user_data_file"), kUsers);
  ASSERT_TRUE(server.start({"TZ=UTC"})) << server.process().err();
  OnTerminal tty(server.name());
  ASSERT_TRUE(tty.wait_for("\n/>"));

  tty.type("dir\n");
  ASSERT_TRUE(tty.wait_for("No contents in database!!!\r\n"
                           "You are not logged in: log in first with \"login <user name>\"\r\n"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());
  tty.type("request_movie alien\n");
  ASSERT_TRUE(tty.wait_for("request_movie: an argument is missing; the form is request_movie "
                           "PATH HH:MM:SS DD/MM/YYYY; nothing sent\r\n"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());
  tty.type("cd\n");
  ASSERT_TRUE(tty.wait_for("cd: an argument is missing; the form is cd PATH; nothing sent\r\n"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());

  ASSERT_NO_FATAL_FAILURE(tty.log_in("root", ""));
  ASSERT_TRUE(tty.wait_for("Current path: /"));
  ASSERT_NO_FATAL_FAILURE(tty.at_prompt());
  tty.type("mkdir \"my films\"\n");
  ASSERT_TRUE(tty.wait_for("Directory created\r\n"));
  tty.type("cd 'my films'\n");
  ASSERT_TRUE(tty.wait_for("Current directory: /my films\r\n\r\n/my films>"));
  tty.type("request_movie alien 25:00:00 31/12/2098\n");
  ASSERT_TRUE(tty.wait_for("request_movie: time 25:00:00 is not a time of day; the form is "
                           "HH:MM:SS (hours 0 to 23, minutes and seconds 0 to 59); nothing sent"));
  tty.type("request_movie alien 20:00 2098-12-31\n");
  ASSERT_TRUE(tty.wait_for("request_movie: date 2098-12-31 is not a date; the form is DD/MM/YYYY "
                           "(for example 31/12/2098); nothing sent"));
  tty.type("chmod_dir \"/my films\" rw\n");
  ASSERT_TRUE(tty.wait_for("chmod_dir: mode rw is not a number; the mode is 0 (no rights), 1 "
                           "(read), 2 (write) or 3 (read and write); nothing sent"));
  tty.type("quit\n");
  EXPECT_EQ(tty.wait_exit(), 1);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
