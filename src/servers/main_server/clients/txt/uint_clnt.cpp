// uint_clnt.cpp -- koru_client: finds the main server, then reads command
// words from standard input and runs each one.
#include "broker.h"
#include "command_table.h"
#include "commands.h"
#include "listings.h"
#include "seconds_setting.h"
#include "startup.h"
#include "word_reader.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A server that stops answering gives each call back after this long, so
// the user is never held by one.
constexpr SecondsSetting kCallTimeout{"KORU_CLIENT_CALL_TIMEOUT", std::chrono::seconds(120),
                                      std::chrono::seconds(3600)};

void set_call_timeout() {
  std::string warning;
  const std::chrono::seconds limit = seconds_from_environment(kCallTimeout, warning);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(limit.count() * 1000));
}

// Starts the broker, reads the options and connects; every failure writes
// its message and ends the process.
void start_or_exit(int& argc, char** argv, ClientSession& session) {
  // The broker's threads start with the stop signals blocked, so that a
  // signal always reaches this thread, which may have the terminal's echo
  // to give back.
  broker::block_stop_signals();
  broker::init(argc, argv);
  set_call_timeout();
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGQUIT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);

  std::string ns_name;
  if (!parse_client_options(std::vector<std::string>(argv + 1, argv + argc), ns_name)) {
    const std::string usage = usage_text(argv[0]);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    broker::exit_process(1);
  }
  session.server = connect_or_exit(ns_name);
  session.escape = isatty(STDOUT_FILENO) == 1;
}

// The words of standard input. The prompt and what came before it are
// flushed whenever input is read from the descriptor: a user at a terminal
// sees each prompt, and piped commands already in the buffer cost no write
// each.
WordReader stdin_words() {
  return WordReader([from_stdin = fd_source(STDIN_FILENO)](char* buf, std::size_t size) {
    std::fflush(stdout);
    return from_stdin(buf, size);
  });
}

}  // namespace

int main(int argc, char** argv) {
  ClientSession session;
  start_or_exit(argc, argv, session);
  WordReader input = stdin_words();
  for (;;) {
    print("\n" + shown(session.current_path.c_str(), session.escape) + ">");
    const Word word = input.next();
    if (word.status == WordStatus::end) broker::exit_process(1);
    if (word.status == WordStatus::too_long) {
      print("Word longer than " + std::to_string(kWordLimit) +
            " characters! Type <<help>> for list of available commands\n");
      continue;
    }
    if (word.status == WordStatus::nul_byte) {
      print("Word holding a NUL byte! Type <<help>> for list of available commands\n");
      continue;
    }
    const command_table* command = find_command(word.text);
    if (!command) {
      print("No such command! Type <<help>> for list of available commands\n");
      continue;
    }
    std::vector<std::string> args;
    bool too_long = false, nul_byte = false;
    for (int k = 0; k < command->arg_count; ++k) {
      Word a = input.next();
      if (a.status == WordStatus::end) broker::exit_process(1);
      if (a.status == WordStatus::too_long) too_long = true;
      if (a.status == WordStatus::nul_byte) nul_byte = true;
      args.push_back(std::move(a.text));
    }
    if (too_long) {
      print(std::string(command->name) + ": an argument word is longer than " +
            std::to_string(kWordLimit) + " characters; nothing sent\n");
      continue;
    }
    if (nul_byte) {
      print(std::string(command->name) + ": an argument word holds a NUL byte; nothing sent\n");
      continue;
    }
    command->handler(session, word.text, args);
  }
}
