// sm_standin.cpp -- bed::StreamManager: rpcbind and the stand-in stream
// manager for one test.
#include "sm_standin.h"

namespace bed {

StreamManager::StreamManager() : StreamManager(Options{}) {}

StreamManager::StreamManager(Options options)
    : RpcStandin("sm_standin", "sm", options.title_dir) {
  std::vector<std::string> argv = command();
  if (!options.versions.empty()) argv.insert(argv.end(), {"--versions", options.versions});
  if (!options.auth.empty()) argv.insert(argv.end(), {"--auth", options.auth});
  if (options.players > 0) argv.insert(argv.end(), {"--players", std::to_string(options.players)});
  add_each(argv, "--fail", options.fail);
  add_each(argv, "--delay", options.delay);
  add_each(argv, "--trickle", options.trickle);
  add_each(argv, "--garble", options.garble);
  for (const std::string& a : options.args) argv.push_back(a);
  argv.push_back(title_dir());
  start(argv);
}

}  // namespace bed
