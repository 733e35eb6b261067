// koru_client on a real terminal (a pty): passwords are read with echo off,
// echo comes back afterwards and when a signal ends the client mid-entry,
// and texts from the server are shown escaped; against the recording server
// and against the real koru_server.
#include "client_bed.h"
#include "koru_server.h"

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

extern char** environ;

namespace {

using namespace std::chrono_literals;

// koru_client with a pty as its terminal and its standard streams.
class OnTerminal {
 public:
  explicit OnTerminal(const std::string& server_name) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("NS_IOR_FILE=" + client_bed::names().ior_file());
    env.push_back("TZ=UTC");
    env.push_back("ORBendPoint=giop:tcp:127.0.0.1:");
    std::vector<std::string> argv = {bed::program("koru_client"), "-n", server_name};
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string dir = bed::make_temp_dir("tty");

    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    // Our own hold on the terminal, so that its settings can be read after
    // the client has gone.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~OnTerminal() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    close(slave_);
    close(master_);
  }

  // Reads what the terminal shows until needle appears after what was
  // already consumed; false on time-out.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t at = seen_.find(needle, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + needle.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  bool echo_on() {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  int wait_exit() {
    int st = 0;
    bed::eventually([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, 20s);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  // The prompt again, echo on.
  void at_prompt() {
    ASSERT_TRUE(wait_for("\n/>"));
    EXPECT_TRUE(echo_on());
  }
  // The password is typed with echo off.
  void log_in(const std::string& user, const std::string& password) {
    type("login " + user + "\n");
    ASSERT_TRUE(wait_for("Password:"));
    EXPECT_FALSE(echo_on());
    type(password + "\n");
  }
  // Both passwords typed with echo off; back at the prompt afterwards.
  void change_password(const std::string& user, const std::string& old_password,
                       const std::string& new_password) {
    type("passwd " + user + "\n");
    ASSERT_TRUE(wait_for("Old password:"));
    EXPECT_FALSE(echo_on());
    type(old_password + "\n");
    ASSERT_TRUE(wait_for("New password:"));
    EXPECT_FALSE(echo_on());
    type(new_password + "\n");
    ASSERT_TRUE(wait_for("Password changed"));
    at_prompt();
  }
  pid_t pid() const { return pid_; }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1, status_ = -1;
  std::string seen_;
  std::size_t consumed_ = 0;
};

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
