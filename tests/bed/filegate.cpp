// filegate.cpp -- bed::Filegate: starting the gateway.
#include "filegate.h"

namespace bed {

Filegate::Filegate(NameServer& names) : Filegate(names, Options{}) {}

// Options are moved into options_ only after the Gateway base is built from options.name and
// options.kill_name, since base classes are initialized first.
Filegate::Filegate(NameServer& names, Options options, Place place)
    : Gateway(names, options.name, options.kill_name), options_(std::move(options)) {
  // The fixed flags come first, and the caller's extra args are appended after them.
  std::vector<std::string> argv{program("filegate"), "-h", options_.cm_host, "-n", options_.name,
                                "-k", options_.kill_name, "-f", names.ior_file()};
  for (const std::string& a : options_.args) argv.push_back(a);
  Process::Options po;
  po.env = options_.env;
  po.place = std::move(place);
  // Waits up to 10 seconds for the program to come up.
  start("filegate", argv, po, 10s);
}

}  // namespace bed
