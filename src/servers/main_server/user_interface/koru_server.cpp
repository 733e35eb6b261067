// koru_server.cpp -- the main server process: command line, the servant and
// its tie, binding in the naming service, and the shut-down on a signal.
#include "broker.h"
#include "copy_engine.h"
#include "cmdline.h"
#include "early_refusal.h"
#include "home_lock.h"
#include "late_answer.h"
#include "ns_name.h"
#include "ns_root.h"
#include "state_files.h"
#include "trace.h"
#include "scheduler_records.h"
#include "server_settings.h"
#include "save_retries.h"
#include "scheduler_thread.h"
#include "unfinished_work.h"
#include "user_interface_i.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

CosNaming::NamingContext_var NS;
CosNaming::Name_var object_name;
ServerState* state = nullptr;
std::chrono::seconds stop_wait{};  // KORU_STOP_LIMIT, set at start

std::string usage_text(const char* argv0) {
  return "Usage: " + base_name(argv0) + " -n<NsName>\n  NsName:\t server name in Naming Service\n";
}

// What --help adds after the usage: every setting koru_server reads from
// its environment (from their table), and how it is stopped.
std::string help_more() {
  return "Environment:\n" + settings_usage() +
         "  ORB...                     the broker's own settings (omniORB), e.g. ORBendPoint\n"
         "Stopping: SIGTERM, SIGINT, SIGQUIT or SIGHUP unbinds the name, lets a save under way land\n"
         "and exits 0.\n";
}

[[noreturn]] void usage_exit(const char* argv0) {
  const std::string text = usage_text(argv0);
  std::fputs(text.c_str(), stderr);
  broker::exit_process(1);
}

// omniORB's client call time-out for every outgoing call (naming service,
// gateways).
void set_call_timeout(const Settings& s) {
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(s.call_timeout.count() * 1000));
  // A call whose answer may make something is still heard after that.
  late_answer::set_bounds({s.call_timeout, s.late_answer});
}

[[noreturn]] void bind_failed(const std::string& name, const std::string& why) {
  trace("Can't bind KORU server to " + name + " name:");
  trace(why);
  broker::exit_process(1);
}

// Runs a naming-service step, turning each failure into the start-up's
// messages and status 1.
template <typename Step>
void naming_step_or_exit(const std::string& name, Step step, bool ignore_not_found) {
  try {
    step();
  } catch (const CosNaming::NamingContext::NotFound&) {
    if (!ignore_not_found) bind_failed(name, "Object not found");
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    bind_failed(name, "CannotProceed exception caught");
  } catch (const CosNaming::NamingContext::InvalidName&) {
    bind_failed(name, "InvalidName exception caught");
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    bind_failed(name, "AreadyBound exception caught");
  } catch (const CORBA::SystemException& e) {
    bind_failed(name, "System exception caught: " + broker::describe(e));
  }
}

[[noreturn]] void killServer(int sig) {
  const std::string stop = broker::stop_line(sig);
  if (!stop.empty()) trace(stop);
  try {
    NS->unbind(object_name.in());
  } catch (const CORBA::SystemException& e) {
    trace_err("Can't unbind KORU server server's name from the Naming Service database:");
    trace_err(broker::describe(e));
    broker::exit_process(1);
  } catch (...) {
    trace_err("Can't unbind KORU server server's name from the Naming Service database!");
    broker::exit_process(1);
  }
  trace("");
  trace("Unbinding KORU server from the Naming Service database succeded");
  trace("\t\tServer exiting");
  // Lets a save in progress finish; then nothing runs under the lock again.
  const bool held = state && state->lock.try_lock_for(stop_wait);
  if (state && !held)
    trace("The server lock was not free within " + std::to_string(stop_wait.count()) +
          " seconds: exiting all the same");
  // Saves are written after their edge let go of the lock: the last one
  // reaches the disk before the process ends.
  if (state) state->saves.flush();
  // The remote deletions under way end first, within the bound; what is
  // left stays in the journal for the next start.
  if (held) finish_at_stop(*state, stop_wait);
  broker::exit_process(0);
}

// The broker with its signal thread, the settings in use, and the call
// time-out of every outgoing call.
void start_broker(int& argc, char** argv, const SettingsRead& read) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before the broker starts its threads, so that only the signal thread
  // ever takes the stop signals.
  broker::block_stop_signals();
  broker::init(argc, argv, read.values.message_limit);
  broker::start_signal_thread();
  use_server_settings(read.values);
  set_call_timeout(read.values);
}

// The name to bind, from "-n<NsName>", or the usage: on standard output and
// status 0 for --help or -h, status 2 for an unknown option, else status 1.
std::string ns_name_or_exit(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const UsageCall call = usage_call(args, "n:", true);
  if (call != UsageCall::none)
    broker::exit_process(answer_usage(call, usage_text(argv[0]), help_more()));
  OptionWords options;
  if (!read_options(args, "n:", options) ||
      !options.given('n') || options.value('n').empty())
    usage_exit(argv[0]);
  return options.value('n');
}

// The state loaded from the home directory and its servant activated, or
// status 1. The servant, its state and its tie live until the process ends:
// tearing the catalogue down would delete stored copies.
CORBA::Object_ptr serve_state_or_exit() {
  const ServerPaths paths = ServerPaths::in(server_settings().vfs_home.value_or("."));
  // One server per home: before anything there is read, cleaned or written.
  // The home is opened once, and every file of it is reached through it.
  sys::Dir home = lock_home(paths);
  if (!home.valid()) broker::exit_process(1);
  state = new ServerState(paths, std::move(home));
  // What a crash left in the home directory goes before anything reads it.
  clear_leftover_temporaries(state->paths, state->home);
  auto* store = new RecordStore(*state);
  state->store = store;
  install_remote_calls(*state);
  auto* servant = new user_interface_i(*state);
  if (!servant->loaded()) broker::exit_process(1);
  // What an earlier run left unfinished on the servers is queued, its names
  // taken before any client can choose them; it is carried out once the
  // name is bound.
  if (!finish_earlier_work(*state)) broker::exit_process(1);
  install_early_refusal(*state);
  auto* tie = new user_interfaceuser_interface_i(servant, false);
  tie->_add_ref();  // the extra count that keeps it past any deactivation
  return broker::activate(broker::root_poa(), tie);
}

// The naming service's root context from the file NS_IOR_FILE names (or
// ./NS.ior), or the message and status 1.
CosNaming::NamingContext_ptr naming_root_or_exit() {
  std::string ior_file;
  if (const auto file = server_settings().ns_ior_file) {
    ior_file = *file;
  } else {
    trace("NS_IOR_FILE variable not set. Trying the file ./NS.ior for the reference of Naming Service's root context.");
    ior_file = "./NS.ior";
  }
  std::string word;
  switch (read_first_word(ior_file, word)) {
    case WordRead::ok:
      break;
    case WordRead::cannot_open:
      trace("Can't open the file " + ior_file + " to read the reference of Naming Service.");
      broker::exit_process(1);
    case WordRead::no_word:
      trace("Can't read the reference of Naming Service from" + ior_file + " file.");
      broker::exit_process(1);
  }
  RootResult root = resolve_root(broker::orb(), word);
  if (root.step != RootStep::ok) {
    trace("Can't narrow obtained NS reference to NamingContext:");
    if (!root.exception.empty()) trace(root.exception);
    broker::exit_process(1);
  }
  return root.context._retn();
}

// Binds the servant under ns_name, in place of a binding an earlier run
// left; from then on a stop signal unbinds it again.
void bind_or_exit(const std::string& ns_name, CORBA::Object_ptr servant) {
  object_name = createNSName(ns_name.c_str());
  naming_step_or_exit(ns_name, [&] { NS->unbind(object_name.in()); }, true);
  naming_step_or_exit(ns_name, [&] { bindPath(NS.in(), object_name.in(), servant, 0); }, false);
  // The signal is kept until the main thread waits for it.
  broker::handle_stop_signals();
  trace("The main KORU server has been bound to name " + ns_name);
}

// The scheduler and lock-expiry loops, every KORU_LOOP_PERIOD seconds (30
// by default). Like the servant, they live until the process ends.
void start_loops() {
  const int period = server_settings().loop_period;
  auto* loops = new BackgroundLoops(*state, *state->store);
  loops->start(period);
  start_save_retries(*state, std::chrono::seconds(period));
}

}  // namespace

int main(int argc, char** argv) {
  const SettingsRead settings = settings_from_environment();
  // A value that cannot be read stops the start before anything is done.
  for (const std::string& line : settings.refusals) std::fprintf(stderr, "%s\n", line.c_str());
  if (!settings.refusals.empty()) return 1;
  start_broker(argc, argv, settings);
  const std::string ns_name = ns_name_or_exit(argc, argv);
  stop_wait = server_settings().stop_limit;
  // The state is loaded before the name is bound: no client meets it empty.
  CORBA::Object_var servant = serve_state_or_exit();
  NS = naming_root_or_exit();
  bind_or_exit(ns_name, servant.in());
  // The remote work's own thread: what an earlier run owes, carried out
  // beside the calls (each may wait a call time-out), and the retries.
  start_remote_work(*state);
  start_loops();
  killServer(broker::wait_for_stop());
}
