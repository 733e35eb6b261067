// gateway.cpp -- bed::Gateway: starting a gateway and resolving its names;
// the process tests' helpers.
#include "gateway.h"

#include "killMe.hh"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bed {

void Gateway::start(const std::string& program, const std::vector<std::string>& argv,
                    const Process::Options& options, Millis timeout) {
  program_ = program;
  argv_ = argv;
  options_ = options;
  timeout_ = timeout;
  start_in(process_, argv, options);
  const std::string ready = "The kill object has been bound to name " + kill_name_;
  const bool up = eventually(
      [&] { return process_->out().find(ready) != std::string::npos || !process_->running(); },
      timeout);
  if (!up || !process_->running())
    throw std::runtime_error(program + " did not start: " + process_->out() + process_->err());
}

void Gateway::restart() {
  if (process_->running()) process_->stop();
  start(program_, argv_, options_, timeout_);
}

CORBA::Object_ptr Gateway::entry() { return names_.root()->resolve(simple_name(name_)); }
CORBA::Object_ptr Gateway::killer() { return names_.root()->resolve(simple_name(kill_name_)); }

CosNaming::Name simple_name(const std::string& id) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = CORBA::string_dup(id.c_str());
  n[0].kind = CORBA::string_dup("");
  return n;
}

bool is_bound(NameServer& names, const std::string& id) {
  try {
    CORBA::Object_var obj = names.root()->resolve(simple_name(id));
    return true;
  } catch (const CosNaming::NamingContext::NotFound&) {
    return false;
  }
}

Ended run_to_end(const std::vector<std::string>& argv, const Process::Options& options,
                 Millis timeout) {
  Process p(argv, options);
  int status = p.wait(timeout);
  return {status, p.out(), p.err()};
}

void expect_orderly_end(const std::string& out, const std::string& what, size_t from) {
  size_t a = out.find("\nUnbinding " + what + " from the Naming Service database succeded\n", from);
  size_t b = out.find("\nUnbinding kill server from the Naming Service database succeded\n", from);
  size_t c = out.find("\t\tServer exiting\n", from);
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  ASSERT_NE(c, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

void expect_loopback_references(Gateway& gate) {
  for (CORBA::Object_var obj : {gate.entry(), gate.killer()}) {
    CORBA::String_var ior = orb()->object_to_string(obj.in());
    std::vector<std::string> hosts = reference_hosts(ior.in());
    EXPECT_FALSE(hosts.empty());
    for (const std::string& h : hosts) EXPECT_EQ(h, "127.0.0.1");
  }
}

void expect_remote_shut_down(Gateway& gate, NameServer& names, const std::string& what) {
  CORBA::Object_var obj = gate.killer();
  killMe_var killer = killMe::_narrow(obj.in());
  killer->shutdown();  // oneway: returns before the process has stopped
  EXPECT_EQ(gate.process().wait(), 0);
  const std::string out = gate.process().out();
  size_t about = out.find("About to shutdown....\nDone!\n");
  ASSERT_NE(about, std::string::npos) << out;
  expect_orderly_end(out, what, about);
  EXPECT_FALSE(is_bound(names, gate.name()));
  EXPECT_FALSE(is_bound(names, gate.kill_name()));
}

void expect_signal_stop(Gateway& gate, int sig, NameServer& names, const std::string& what) {
  EXPECT_EQ(gate.stop(sig), 0) << sig;
  expect_orderly_end(gate.process().out(), what);
  EXPECT_FALSE(is_bound(names, gate.name()));
  EXPECT_FALSE(is_bound(names, gate.kill_name()));
}

}  // namespace bed
