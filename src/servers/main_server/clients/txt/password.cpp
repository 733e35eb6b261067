// password.cpp -- terminal password entry, echo off, restored on signals.
#include "password.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What a signal handler needs to give the terminal back; set only while
// echo is off.
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_saved;

const int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restore_and_die(int sig) {
  const int fd = g_tty_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSAFLUSH, &g_saved);
    const char nl = '\n';
    (void)!write(fd, &nl, 1);
  }
  // The handler was installed with SA_RESETHAND: the signal, raised again,
  // has its default effect once this handler returns.
  raise(sig);
}

void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(&secret[0], secret.size());
  secret.clear();
}

PasswordStatus read_password(const char* prompt, std::string& password) {
  password.clear();
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PasswordStatus::no_terminal;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return PasswordStatus::no_terminal;
  }

  // Handlers first, then echo off: a signal in between finds nothing to restore.
  struct sigaction old_actions[sizeof kStopSignals / sizeof kStopSignals[0]];
  struct sigaction action {};
  action.sa_handler = restore_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t k = 0; k < sizeof kStopSignals / sizeof kStopSignals[0]; ++k)
    sigaction(kStopSignals[k], &action, &old_actions[k]);

  // Blocked while the saved settings are published, so that a handler never
  // sees half of them.
  sigset_t block, previous;
  sigemptyset(&block);
  for (int sig : kStopSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &previous);
  g_saved = saved;
  g_tty_fd = fd;
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;
  tcsetattr(fd, TCSAFLUSH, &quiet);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  write_all(fd, prompt, strlen(prompt));
  password.reserve(kPasswordLimit);  // no reallocation leaves copies behind
  bool too_long = false;
  char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;  // end of input ends the line too
    if (password.size() < kPasswordLimit)
      password += c;
    else
      too_long = true;
  }

  sigprocmask(SIG_BLOCK, &block, &previous);
  tcsetattr(fd, TCSAFLUSH, &saved);
  g_tty_fd = -1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  for (std::size_t k = 0; k < sizeof kStopSignals / sizeof kStopSignals[0]; ++k)
    sigaction(kStopSignals[k], &old_actions[k], nullptr);
  write_all(fd, "\n", 1);
  close(fd);
  explicit_bzero(&c, sizeof c);
  if (too_long) {
    wipe(password);
    return PasswordStatus::too_long;
  }
  return PasswordStatus::ok;
}
