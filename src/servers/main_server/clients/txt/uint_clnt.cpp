// uint_clnt.cpp -- koru_client: finds the main server, then reads command
// words from standard input and runs each one.
#include "broker.h"
#include "command_reader.h"
#include "command_table.h"
#include "commands.h"
#include "listings.h"
#include "options.h"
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
  const std::string usage = usage_text(argv[0]);
  switch (parse_client_options(std::vector<std::string>(argv + 1, argv + argc), ns_name)) {
    case OptionsRead::run:
      break;
    case OptionsRead::help:
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      broker::exit_process(0);
    case OptionsRead::bad:
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      broker::exit_process(kStatusBadOption);
    case OptionsRead::no_name:
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      broker::exit_process(kStatusNoName);
  }
  session.server = connect_or_exit(ns_name);
  session.server_name = ns_name;
  session.find_again = [ns_name](user_interface_ptr current) {
    return find_server_again(ns_name, current);
  };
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
  }, kWordLimit, 64 * 1024, Quotes::on);
}

}  // namespace

int main(int argc, char** argv) {
  ClientSession session;
  start_or_exit(argc, argv, session);
  WordReader input = stdin_words();
  // At a terminal a command and its arguments are one line; piped input
  // may carry arguments on later lines.
  CommandReader commands(input, isatty(STDIN_FILENO) == 1 ? ArgumentLines::own_line
                                                          : ArgumentLines::later_too);
  for (;;) {
    print("\n" + shown(session.current_path.c_str(), session.escape) + ">");
    const ReadCommand read = commands.next();
    if (read.status == ReadStatus::end) broker::exit_process(1);
    if (read.status != ReadStatus::command) {
      print(reading_problem_text(read));
      continue;
    }
    read.command->handler(session, read.word, read.args);
  }
}
