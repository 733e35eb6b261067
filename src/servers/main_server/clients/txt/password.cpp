// password.cpp -- terminal password entry, echo off, restored on signals.
#include "password.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

// What a signal handler needs to give the terminal back; set only while
// echo is off.
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_saved;

const int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];
using StopActions = std::array<struct sigaction, kStopSignalCount>;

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

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// Installs restore_and_die for the stop signals; old gets what they had.
void catch_stop_signals(StopActions& old) {
  struct sigaction action {};
  action.sa_handler = restore_and_die;
  action.sa_flags = SA_RESETHAND;
  action.sa_mask = stop_set();
  for (std::size_t k = 0; k < kStopSignalCount; ++k) sigaction(kStopSignals[k], &action, &old[k]);
}

void restore_stop_signals(const StopActions& old) {
  for (std::size_t k = 0; k < kStopSignalCount; ++k) sigaction(kStopSignals[k], &old[k], nullptr);
}

// Echo off, with the settings to give back published for the handler. The
// stop signals are blocked meanwhile, so that a handler never sees half of
// them.
void echo_off(int fd, const struct termios& saved) {
  const sigset_t block = stop_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  g_saved = saved;
  g_tty_fd = fd;
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;
  tcsetattr(fd, TCSAFLUSH, &quiet);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The settings given back; from then on a handler has nothing to restore.
void echo_back(int fd, const struct termios& saved) {
  const sigset_t block = stop_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  tcsetattr(fd, TCSAFLUSH, &saved);
  g_tty_fd = -1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// One line without its line end into password, of which at most
// kPasswordLimit bytes are kept; true when the line was longer. The stop
// signals are let in only while it waits for input (ppoll), so that one
// sent at any moment is taken in the wait, not held back until a read ends.
bool read_line(int fd, std::string& password) {
  password.reserve(kPasswordLimit);  // no reallocation leaves copies behind
  const sigset_t block = stop_set();
  sigset_t open;  // the mask as it was: what it lets in, the wait lets in
  pthread_sigmask(SIG_BLOCK, &block, &open);
  bool too_long = false;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &open) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;  // end of input ends the line too
    if (password.size() < kPasswordLimit)
      password += c;
    else
      too_long = true;
  }
  explicit_bzero(&c, sizeof c);
  pthread_sigmask(SIG_SETMASK, &open, nullptr);
  return too_long;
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
  StopActions old_actions;
  catch_stop_signals(old_actions);
  echo_off(fd, saved);
  write_all(fd, prompt, strlen(prompt));
  const bool too_long = read_line(fd, password);
  echo_back(fd, saved);
  restore_stop_signals(old_actions);
  write_all(fd, "\n", 1);
  close(fd);
  if (too_long) {
    wipe(password);
    return PasswordStatus::too_long;
  }
  return PasswordStatus::ok;
}
