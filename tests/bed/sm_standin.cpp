// sm_standin.cpp -- bed::StreamManager: rpcbind and the stand-in stream
// manager for one test.
#include "sm_standin.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>

namespace bed {

namespace {

void add_each(std::vector<std::string>& argv, const char* option, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    argv.push_back(option);
    argv.push_back(v);
  }
}

}  // namespace

StreamManager::StreamManager() : StreamManager(Options{}) {}

StreamManager::StreamManager(Options options) {
  rpcbind_ = std::make_unique<Rpcbind>();
  if (!rpcbind_->available()) throw std::runtime_error("rpcbind does not answer on 127.0.0.1:111");

  title_dir_ = options.title_dir.empty() ? make_temp_dir("sm-titles") : options.title_dir;
  log_path_ = make_temp_dir("sm-log") + "/calls.log";
  port_ = free_port();

  std::vector<std::string> argv{program("sm_standin"), "--port", std::to_string(port_),
                                "--log", log_path_};
  if (!options.versions.empty()) argv.insert(argv.end(), {"--versions", options.versions});
  if (!options.auth.empty()) argv.insert(argv.end(), {"--auth", options.auth});
  if (options.players > 0) argv.insert(argv.end(), {"--players", std::to_string(options.players)});
  add_each(argv, "--fail", options.fail);
  add_each(argv, "--delay", options.delay);
  add_each(argv, "--garble", options.garble);
  for (const std::string& a : options.args) argv.push_back(a);
  argv.push_back(title_dir_);

  process_ = std::make_unique<Process>(argv);
  // The program writes this line only after its registration with rpcbind.
  const bool up = eventually(
      [&] { return process_->out().find("registered") != std::string::npos || !process_->running(); });
  if (!up || !process_->running())
    throw std::runtime_error("sm_standin did not start: " + process_->out() + process_->err());
}

StreamManager::~StreamManager() {
  if (!process_ || !process_->running()) return;
  const int status = stop();
  if (status != 0) ADD_FAILURE() << "sm_standin ended with status " << status << ":\n"
                                 << process_->err();
}

void StreamManager::put_title(const std::string& name, const std::string& bytes) const {
  write_file(title_dir_ + "/" + name, bytes);
}

std::string StreamManager::log() const { return read_file(log_path_); }

bool StreamManager::wait_log(const std::string& needle, Millis timeout) const {
  return eventually([&] { return log().find(needle) != std::string::npos; }, timeout);
}

int StreamManager::stop() { return process_->stop(SIGTERM); }

int StreamManager::kill() { return process_->stop(SIGKILL); }

}  // namespace bed
