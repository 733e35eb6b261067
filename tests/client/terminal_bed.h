// terminal_bed.h -- koru_client on a pseudo-terminal, for the tests that
// must see what a user sees: prompts, password entry with echo off, and the
// screen as typed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace client_bed {

// koru_client with a pty as its terminal and its standard streams.
class OnTerminal {
 public:
  // ns_ior_file: the naming service's file (the client tests' own when
  // empty).
  explicit OnTerminal(const std::string& server_name, const std::string& ns_ior_file = "");
  ~OnTerminal();
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads what the terminal shows until needle appears after what was
  // already consumed; false on time-out.
  bool wait_for(const std::string& needle,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void type(const std::string& text);
  bool echo_on();
  int wait_exit();
  // The prompt again, echo on.
  void at_prompt();
  // The password is typed with echo off.
  void log_in(const std::string& user, const std::string& password);
  // Both passwords typed with echo off; back at the prompt afterwards.
  void change_password(const std::string& user, const std::string& old_password,
                       const std::string& new_password);
  pid_t pid() const { return pid_; }
  const std::string& seen() const { return seen_; }
  // Where the next wait_for starts looking.
  std::size_t consumed() const { return consumed_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1, status_ = -1;
  std::string seen_;
  std::size_t consumed_ = 0;
};

}  // namespace client_bed
