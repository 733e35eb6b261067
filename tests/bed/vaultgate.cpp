// vaultgate.cpp -- the archive gateway as a test process.
#include "vaultgate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace bed {

namespace {
int name_counter = 0;
}

Vaultgate::Vaultgate(NameServer& names, const Server& server, std::string name,
                     std::vector<std::string> env, Place place, std::vector<std::string> args)
    : names_(names), name_(std::move(name)) {
  const std::string dir = make_temp_dir("vaultgate");
  const std::string config = dir + "/vaultgate.conf";
  write_file(config, server.host + "\n" + std::to_string(server.port) + "\n" + server.dir + "\n" +
                         server.user + "\n" + server.password + "\n");
  chmod(config.c_str(), 0600);  // it holds the FTP password
  if (name_.empty())
    name_ = "tests.archive" + std::to_string(getpid()) + "_" + std::to_string(++name_counter);
  options_.env = std::move(env);
  options_.place = std::move(place);
  argv_ = {program("vaultgate"), "-c", config, "-n", name_, "-f", names_.ior_file()};
  argv_.insert(argv_.end(), args.begin(), args.end());
  start();
}

void Vaultgate::start() {
  start_in(process_, argv_, options_);
  if (!process_->wait_out("has been bound to name"))
    throw std::runtime_error("vaultgate did not bind: " + process_->err());
}

void Vaultgate::restart() {
  if (process_->running()) process_->stop();
  start();
}

Vaultgate::~Vaultgate() { process_->stop(); }

CORBA::Object_ptr Vaultgate::entry() {
  // The gateway's syntax: '.' separates the components.
  CosNaming::Name name;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name_.find('.', start);
    name.length(name.length() + 1);
    name[name.length() - 1].id = name_.substr(start, dot - start).c_str();
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return names_.root()->resolve(name);
}

}  // namespace bed
