// sigpipe_hold.cpp -- SIGPIPE blocked for a scope, what it sent taken back.
#include "sigpipe_hold.h"

#include <signal.h>

#include <ctime>

namespace sys {

namespace {

sigset_t pipe_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

SigpipeHold::SigpipeHold() {
  const sigset_t set = pipe_signal();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  was_blocked_ = sigismember(&before, SIGPIPE) == 1;
}

SigpipeHold::~SigpipeHold() {
  if (was_blocked_) return;
  const sigset_t set = pipe_signal();
  const timespec now{0, 0};
  while (::sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace sys
