// koru_server.cpp -- starting and stopping the main server for a test.
#include "koru_server.h"

#include <signal.h>

namespace bed {

KoruServer::KoruServer(NameServer& names, std::string home, std::string name, Place place)
    : names_(names),
      home_(home.empty() ? make_temp_dir("koru") : std::move(home)),
      name_(std::move(name)),
      place_(std::move(place)) {}

bool KoruServer::start(std::vector<std::string> extra_env, std::vector<std::string> extra_args) {
  Process::Options o;
  o.env = {"NS_IOR_FILE=" + names_.ior_file(), "VFS_HOME=" + home_};
  for (auto& e : extra_env) o.env.push_back(e);
  o.cwd = home_;
  o.place = place_;
  std::vector<std::string> argv{program("koru_server"), "-n" + name_};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  start_in(process_, argv, o);
  const std::string bound = "has been bound to name " + name_ + "\n";
  eventually([&] { return process_->out().find(bound) != std::string::npos || !process_->running(); },
             20s);
  return process_->out().find(bound) != std::string::npos;
}

int KoruServer::stop() { return process_ ? process_->stop(SIGTERM) : -1; }

void KoruServer::kill() {
  if (!process_) return;
  process_->stop(SIGKILL);
}

CORBA::Object_ptr KoruServer::object() {
  CosNaming::Name n;
  n.length(1);
  n[0].id = CORBA::string_dup(name_.c_str());
  n[0].kind = CORBA::string_dup("");
  return names_.root()->resolve(n);
}

}  // namespace bed
