// filegate.cpp -- bed::Filegate: starting the gateway and resolving its names.
#include "filegate.h"

#include <stdexcept>

namespace bed {

Filegate::Filegate(NameServer& names) : Filegate(names, Options{}) {}

Filegate::Filegate(NameServer& names, Options options)
    : names_(names), options_(std::move(options)) {
  std::vector<std::string> argv{program("filegate"), "-h", options_.cm_host, "-n", options_.name,
                                "-k", options_.kill_name, "-f", names_.ior_file()};
  for (const std::string& a : options_.args) argv.push_back(a);
  Process::Options po;
  po.env = options_.env;
  process_ = std::make_unique<Process>(argv, po);
  const std::string ready = "The kill object has been bound to name " + options_.kill_name;
  const bool up = eventually(
      [&] { return process_->out().find(ready) != std::string::npos || !process_->running(); });
  if (!up || !process_->running())
    throw std::runtime_error("filegate did not start: " + process_->out() + process_->err());
}

CORBA::Object_ptr Filegate::resolve(const std::string& name) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = CORBA::string_dup(name.c_str());
  n[0].kind = CORBA::string_dup("");
  return names_.root()->resolve(n);
}

CORBA::Object_ptr Filegate::entry() { return resolve(options_.name); }
CORBA::Object_ptr Filegate::killer() { return resolve(options_.kill_name); }

}  // namespace bed
