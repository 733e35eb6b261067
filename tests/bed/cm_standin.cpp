// cm_standin.cpp -- bed::ContentManager: rpcbind and the stand-in content
// manager for one test.
#include "cm_standin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <stdexcept>

namespace bed {

namespace {

void add(std::vector<std::string>& argv, const std::string& option, long long value) {
  if (value < 0) return;
  argv.push_back(option);
  argv.push_back(std::to_string(value));
}

}  // namespace

ContentManager::ContentManager() : ContentManager(Options{}) {}

ContentManager::ContentManager(Options options) {
  rpcbind_ = std::make_unique<Rpcbind>();
  if (!rpcbind_->available()) throw std::runtime_error("rpcbind does not answer on 127.0.0.1:111");

  title_dir_ = options.title_dir.empty() ? make_temp_dir("cm-titles") : options.title_dir;
  log_path_ = make_temp_dir("cm-log") + "/calls.log";
  port_ = free_port();

  std::vector<std::string> argv{program("cm_standin"), "--port", std::to_string(port_),
                                "--log", log_path_};
  add(argv, "--capacity", options.capacity);
  add(argv, "--total-bandwidth", options.total_bandwidth);
  add(argv, "--current-bandwidth", options.current_bandwidth);
  add(argv, "--reset-create-after", options.reset_create_after);
  add(argv, "--reset-open-after", options.reset_open_after);
  for (const std::string& f : options.fail) {
    argv.push_back("--fail");
    argv.push_back(f);
  }
  for (const std::string& d : options.delay) {
    argv.push_back("--delay");
    argv.push_back(d);
  }
  for (const std::string& a : options.args) argv.push_back(a);
  argv.push_back(title_dir_);

  process_ = std::make_unique<Process>(argv);
  // The program writes this line only after its registration with rpcbind.
  const bool up = eventually(
      [&] { return process_->out().find("registered") != std::string::npos || !process_->running(); });
  if (!up || !process_->running())
    throw std::runtime_error("cm_standin did not start: " + process_->out() + process_->err());
}

ContentManager::~ContentManager() {
  if (!process_ || !process_->running()) return;
  // A stop signal ends the program with 0; anything else (a leak check under
  // AddressSanitizer, a crash) is the test's failure.
  const int status = stop();
  if (status != 0) ADD_FAILURE() << "cm_standin ended with status " << status << ":\n"
                                 << process_->err();
}

void ContentManager::put_title(const std::string& name, const std::string& bytes) const {
  write_file(title_path(name), bytes);
}

bool ContentManager::has_title(const std::string& name) const {
  struct stat st{};
  return ::stat(title_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ContentManager::title(const std::string& name) const {
  return read_file(title_path(name));
}

std::string ContentManager::log() const { return read_file(log_path_); }

bool ContentManager::wait_log(const std::string& needle, Millis timeout) const {
  return eventually([&] { return log().find(needle) != std::string::npos; }, timeout);
}

int ContentManager::stop() { return process_->stop(SIGTERM); }

int ContentManager::kill() { return process_->stop(SIGKILL); }

}  // namespace bed
