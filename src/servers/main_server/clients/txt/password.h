// password.h -- passwords typed at the terminal with echo off; never read
// from standard input.
#pragma once

#include <string>

enum class PasswordStatus {
  ok,           // password holds the line typed
  no_terminal,  // no terminal to ask: password is empty
  too_long      // the line was longer than kPasswordLimit: nothing to send
};

// Longer lines are refused rather than cut, since a cut password is wrong.
constexpr std::size_t kPasswordLimit = 4096;

// Writes prompt to /dev/tty and reads one line from it with echo off. The
// terminal's settings are restored on every path: the normal one, a read
// error, and a stop signal (SIGINT, SIGQUIT, SIGTERM, SIGHUP), after which
// the signal has its default effect.
PasswordStatus read_password(const char* prompt, std::string& password);

// Overwrites the text before it is let go.
void wipe(std::string& secret);
