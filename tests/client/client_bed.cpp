// client_bed.cpp -- the naming service, recording servers and client runs.
#include "client_bed.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace client_bed {

using namespace std::chrono_literals;

bed::NameServer& names() {
  static bed::NameServer server;
  return server;
}

Recording start_recording(const std::string& script, const std::string& gone) {
  static std::atomic<int> counter{0};
  Recording r;
  const std::string dir = bed::make_temp_dir("recording");
  r.name = "recording_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  r.log = dir + "/calls";
  bed::write_file(r.log, "");
  bed::write_file(dir + "/script", script);
  bed::Process::Options options;
  options.env = {"NS_IOR_FILE=" + names().ior_file()};
  std::vector<std::string> argv = {bed::program("recording_server"), "-n", r.name, "-s",
                                   dir + "/script", "-l", r.log};
  if (!gone.empty()) argv.insert(argv.end(), {"-g", gone});
  r.process = std::make_unique<bed::Process>(argv, options);
  if (!r.process->wait_out("bound " + r.name + "\n", 20s))
    throw std::runtime_error("recording server did not start: " + r.process->err());
  return r;
}

Run run_client(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string dir = bed::make_temp_dir("client");
  bed::write_file(dir + "/input", options.input);
  bed::Process::Options p;
  p.input = dir + "/input";
  p.new_session = true;
  p.cwd = options.cwd.empty() ? dir : options.cwd;
  p.env = {"TZ=UTC"};
  if (options.set_ns_file) p.env.push_back("NS_IOR_FILE=" + names().ior_file());
  for (const std::string& e : options.env) p.env.push_back(e);
  std::vector<std::string> argv = {bed::program("koru_client")};
  argv.insert(argv.end(), args.begin(), args.end());
  bed::Process client(argv, p);
  Run r;
  r.status = client.wait(60s);
  r.out = client.out();
  r.err = client.err();
  return r;
}

}  // namespace client_bed
