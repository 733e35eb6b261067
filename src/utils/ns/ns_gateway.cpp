// ns_gateway.cpp -- gateway start-up and shut-down against the naming service.
#include "ns_gateway.h"

#include "broker.h"
#include "cmdline.h"
#include "ns_name.h"
#include "ns_root.h"
#include "seconds_setting.h"
#include "trace.h"

#include <cstdio>
#include <string>

void gateway_start(int& argc, char** argv) {
  broker::block_stop_signals();
  // Line-buffered, so each trace line reaches a pipe or file as it is written and not only when
  // the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  broker::init(argc, argv);
  broker::start_signal_thread();
  // A peer that takes a call and never answers it (a stopped main server
  // with a latch to release, a hung naming service) holds the caller's
  // thread no longer than this.
  std::string warning;
  const std::chrono::seconds limit = seconds_from_environment(kGatewayCallTimeout, warning);
  if (!warning.empty()) trace(warning);
  // omniORB takes milliseconds: the default 30 becomes 30000, and the largest value, 3600, becomes
  // 3600000, well within a ULong.
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(limit.count() * 1000));
}

void gateway_usage_exit(const std::string& usage, int status) {
  // exit_process then flushes the rest and ends without running static destructors.
  std::fwrite(usage.data(), 1, usage.size(), stderr);  // unbuffered: one write
  broker::exit_process(status);
}

std::string gateway_help_more(const std::string& own_settings, bool with_kill_object) {
  // Turns a setting's fallback into the usage's default note, e.g. " [def: 30]" for the call
  // time-out.
  const auto seconds = [](const SecondsSetting& s) {
    return " [def: " + std::to_string(s.fallback.count()) + "]";
  };
  // When with_kill_object is false, the last line reads "Stopping: SIGTERM, SIGINT, SIGQUIT or
  // SIGHUP unbinds the name and exits 0." When it is true, ", or killMe::shutdown on the -k
  // object," is added and "both names" replaces "the name".
  return "Environment:\n" + own_settings +
         setting_line(kGatewayCallTimeout.name,
                      "seconds an outgoing call (naming service, a caller's latch) may take" +
                          seconds(kGatewayCallTimeout)) +
         setting_line(broker::kMessageLimitSetting,
                      "largest message sent or taken, in bytes [def: " +
                          std::to_string(broker::kDefaultMessageLimit) + "]") +
         setting_line("ORB...", "the broker's own settings (omniORB), e.g. ORBendPoint") +
         "Stopping: SIGTERM, SIGINT, SIGQUIT or SIGHUP" +
         (with_kill_object ? ", or killMe::shutdown on the -k object," : "") +
         " unbinds " + (with_kill_object ? "both names" : "the name") + " and exits 0.\n";
}

void gateway_usage_call(const std::vector<std::string>& args, const std::string& optstring,
                        bool h_is_help, const std::string& usage, const std::string& help_more) {
  const UsageCall call = usage_call(args, optstring, h_is_help);
  // answer_usage writes the text and gives 0 or 2, and exit_process ends with that status, so this
  // function returns only when call is none.
  if (call != UsageCall::none) broker::exit_process(answer_usage(call, usage, help_more));
}

std::string gateway_reference_or_exit(bool from_file, const std::string& reference_file,
                                      const std::string& reference_text,
                                      const char* bang_gap) {
  // With -i the text is returned unread, even when it is empty.
  if (!from_file) return reference_text;
  std::string word;
  // Each WordRead value either returns the word or writes its message and falls through to the
  // exit below.
  switch (read_first_word(reference_file, word)) {
    case WordRead::ok:
      return word;
    case WordRead::cannot_open:
      trace_err("Can't open " + reference_file + " !");
      break;
    case WordRead::no_word:
      trace_err("Can't read reference from " + reference_file + bang_gap + "!");
      break;
  }
  // exit_process ends in _Exit, so no path leaves this function without a reference.
  broker::exit_process(1);
}

CosNaming::NamingContext_ptr gateway_root_or_exit(const std::string& reference) {
  // resolve_root catches every exception and reports the step where it stopped, so each failure
  // here maps to one fixed message.
  RootResult root = resolve_root(broker::orb(), reference);
  switch (root.step) {
    case RootStep::ok:
      // _retn hands the reference out of the _var: the caller owns it, and it is not released when
      // root goes out of scope.
      return root.context._retn();
    case RootStep::convert_system:
      trace_err("Can't convert Naming Service deamon IOR to object:");
      trace_err(root.exception);
      break;
    case RootStep::convert_other:
      trace_err("Unexpected exception!");
      trace_err("\tCan't convert Naming Service deamon IOR to object!");
      break;
    case RootStep::convert_nil:
      trace_err("Error: rootContext is nill!");
      break;
    case RootStep::narrow_system:
      trace("Can't narrow to CosNaming::NamingContext! ");
      trace(root.exception);
      break;
    case RootStep::narrow_other:
      trace("Can't narrow to CosNaming::NamingContext! ");
      trace("UNKNOWN exception!!!");
      break;
    case RootStep::narrow_nil:
      trace("Error: rootContext is nill!");
      break;
  }
  broker::exit_process(1);
}

void gateway_bind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                          CORBA::Object_ptr object, int rebind, bool alternate_spelling,
                          const char* reference_note) {
  try {
    // bindPath creates missing intermediate contexts itself; only its exceptions reach the
    // handlers below, and each handler writes its message and falls through to the exit.
    bindPath(root, name, object, rebind);
    return;
  } catch (const CosNaming::NamingContext::InvalidName&) {
    trace_err("Create association in Naming Service failed!");
    // With alternate_spelling false and an empty note, the text ends "specyfication of a string
    // representation of names in Naming Service."
    trace_err(std::string("  The given name has invalid format. A name without any name component "
                          "is invalid. A name which contains a NameComponent whose id is zero or "
                          "is an empty string is also invalid. For more details please refere to "
                          "any ") +
              // The two gateways' texts spell this word apart by one letter.
              "spec" + (alternate_spelling ? "i" : "y") + "fication" +
              " of a string representation of names in Naming Service" + reference_note + ".");
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    trace_err("Create association in Naming Service failed!");
    trace_err(" The given name is already bound to other object. At any time, only one "
              "object can be bound to a given name in a naming context.");
  } catch (const CORBA::SystemException& e) {
    trace_err("Create association in Naming Service: Unexpected system exception");
    // describe gives the exception's name, minor code and completion, and adds a note when a
    // message-size limit caused it.
    trace_err(broker::describe(e));
  } catch (...) {
    trace_err("Create association in Naming Service failed");
    trace_err("Unexpected exception ");
  }
  broker::exit_process(1);
}

void gateway_unbind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                            const char* what, const char* owner) {
  try {
    // Besides system exceptions, the naming service's own exceptions, such as NotFound for a name
    // that is already gone, fall to the catch-all below.
    root->unbind(name);
    trace("");
    trace(std::string("Unbinding ") + what + " from the Naming Service database succeded");
    return;
  } catch (const CORBA::SystemException& e) {
    trace_err(std::string("Can't unbind ") + owner + "'s name from the Naming Service database:");
    trace_err(broker::describe(e));
  } catch (...) {
    trace_err(std::string("Can't unbind ") + owner + "'s name from the Naming Service database!");
  }
  broker::exit_process(1);
}

void gateway_shut_down(int cause, CosNaming::NamingContext_ptr root, const CosNaming::Name& entry,
                       const char* what, const char* owner, const CosNaming::Name* kill) {
  // stop_line gives "" for a cause that is no stop signal, such as the 0 that killMe::shutdown
  // fires, so no line is written then.
  const std::string line = broker::stop_line(cause);
  if (!line.empty()) trace(line);
  // The entry is unbound before the kill object, so a failure on the entry exits 1 with the kill
  // name still bound.
  gateway_unbind_or_exit(root, entry, what, owner);
  if (kill) gateway_unbind_or_exit(root, *kill, "kill server", "kill server");
  trace("\t\tServer exiting");
  // Status 0 is reached only after every unbind succeeded; any failure has already exited with 1.
  broker::exit_process(0);
}
