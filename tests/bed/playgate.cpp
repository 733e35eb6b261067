// playgate.cpp -- bed::Playgate: starting the gateway in its directory.
#include "playgate.h"

namespace bed {

Playgate::Playgate(NameServer& names) : Playgate(names, Options{}) {}

Playgate::Playgate(NameServer& names, Options options)
    : Gateway(names, options.name, options.kill_name), options_(std::move(options)) {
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
                               std::string("-f"), names.ior_file()})
    argv.push_back(a);
  for (const std::string& a : options_.args) argv.push_back(a);
  Process::Options po;
  po.env = options_.env;
  po.cwd = options_.dir;
  start("playgate", argv, po, 30s);
}

}  // namespace bed
