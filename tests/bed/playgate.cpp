// playgate.cpp -- bed::Playgate: starting the gateway and resolving its names.
#include "playgate.h"

#include <stdexcept>

namespace bed {

Playgate::Playgate(NameServer& names) : Playgate(names, Options{}) {}

Playgate::Playgate(NameServer& names, Options options)
    : names_(names), options_(std::move(options)) {
  if (options_.dir.empty()) options_.dir = make_temp_dir("playgate");
  if (!options_.players_owners.empty())
    write_file(options_.dir + "/playersOwners", options_.players_owners);
  std::vector<std::string> argv{program("playgate")};
  if (!options_.root_password.empty()) {
    argv.push_back("-r");
    argv.push_back(options_.root_password);
  }
  for (const std::string& a : {std::string("-h"), options_.sm_host, std::string("-n"),
                               options_.name, std::string("-k"), options_.kill_name,
                               std::string("-f"), names_.ior_file()})
    argv.push_back(a);
  for (const std::string& a : options_.args) argv.push_back(a);
  Process::Options po;
  po.env = options_.env;
  po.cwd = options_.dir;
  process_ = std::make_unique<Process>(argv, po);
  const std::string ready = "The kill object has been bound to name " + options_.kill_name;
  const bool up = eventually(
      [&] { return process_->out().find(ready) != std::string::npos || !process_->running(); },
      30s);
  if (!up || !process_->running())
    throw std::runtime_error("playgate did not start: " + process_->out() + process_->err());
}

CORBA::Object_ptr Playgate::resolve(const std::string& name) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = CORBA::string_dup(name.c_str());
  n[0].kind = CORBA::string_dup("");
  return names_.root()->resolve(n);
}

CORBA::Object_ptr Playgate::entry() { return resolve(options_.name); }
CORBA::Object_ptr Playgate::killer() { return resolve(options_.kill_name); }

}  // namespace bed
