// terminal_bed.cpp -- koru_client on a pty: start, reading the screen,
// typing, and the terminal's echo setting.
#include "terminal_bed.h"

#include "client_bed.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Read to copy this process's environment into the client's.
extern char** environ;

namespace client_bed {

using namespace std::chrono_literals;

// All argument and environment arrays are built before forkpty, so the child only has to reset its
// signal mask, change directory and exec.
OnTerminal::OnTerminal(const std::string& server_name, const std::string& ns_ior_file) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // An empty ns_ior_file means the naming file of the client tests' own naming service.
  env.push_back("NS_IOR_FILE=" + (ns_ior_file.empty() ? names().ior_file() : ns_ior_file));
  env.push_back("TZ=UTC");
  env.push_back("ORBendPoint=giop:tcp:127.0.0.1:");
  std::vector<std::string> argv = {bed::program("koru_client"), "-n", server_name};
  std::vector<char*> envp, args;
  // The char pointers come from env and argv, which are not changed again, so they stay valid
  // through execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string dir = bed::make_temp_dir("tty");

  // forkpty makes the pty the child's controlling terminal and standard streams; master_ is this
  // side of it.
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives execve, so any signal blocked in the test process would stay blocked
    // in the client; an empty mask lets the signal tests end it.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // 126 for a failed chdir and 127 for a failed exec keep the two failures apart in wait_exit's
    // status.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Our own hold on the terminal, so that its settings can be read after
  // the client has gone.
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
}

OnTerminal::~OnTerminal() {
  // status_ stays -1 until wait_exit has run, so only a client that may still be running is killed
  // and reaped.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    wait_exit();
  }
  close(slave_);
  close(master_);
}

// The search starts at consumed_, so text already matched is not matched again. For example, with
// seen_ "\n/>ab\n/>" and needle "\n/>", the first call ends with consumed_ 3 and the second with
// 8.
bool OnTerminal::wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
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
    // A poll that times out or is interrupted loops back, so the deadline check above decides when
    // to give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    // End of file or a read error ends the wait as a failure.
    if (n <= 0) return false;
    seen_.append(buf, static_cast<std::size_t>(n));
  }
}

void OnTerminal::type(const std::string& text) {
  ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool OnTerminal::echo_on() {
  termios t{};
  // Read through slave_, so the terminal's settings can still be checked after the client has
  // exited.
  tcgetattr(slave_, &t);
  return (t.c_lflag & ECHO) != 0;
}

int OnTerminal::wait_exit() {
  int st = 0;
  bed::eventually([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, 20s);
  // An exit gives its own status and a signal gives 128 plus its number, e.g. SIGINT (2) gives
  // 130, as the signal tests expect.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

void OnTerminal::at_prompt() {
  ASSERT_TRUE(wait_for("\n/>"));
  EXPECT_TRUE(echo_on());
}

void OnTerminal::log_in(const std::string& user, const std::string& password) {
  type("login " + user + "\n");
  ASSERT_TRUE(wait_for("Password:"));
  // Echo must already be off when the password prompt shows, before anything is typed.
  EXPECT_FALSE(echo_on());
  type(password + "\n");
}

void OnTerminal::change_password(const std::string& user, const std::string& old_password,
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

}  // namespace client_bed
