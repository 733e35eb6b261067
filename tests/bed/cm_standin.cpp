// cm_standin.cpp -- bed::ContentManager: rpcbind and the stand-in content
// manager for one test.
#include "cm_standin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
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
  for (const Host& h : options.hosts) {
    const std::string dir = h.title_dir.empty() ? make_temp_dir("cm-titles") : h.title_dir;
    std::string spec = h.address + "=" + dir;
    if (h.capacity >= 0) spec += ",capacity=" + std::to_string(h.capacity);
    if (h.total_bandwidth >= 0) spec += ",total-bandwidth=" + std::to_string(h.total_bandwidth);
    if (h.current_bandwidth >= 0)
      spec += ",current-bandwidth=" + std::to_string(h.current_bandwidth);
    argv.insert(argv.end(), {"--host", spec});
    for (const std::string& f : h.fail) argv.insert(argv.end(), {"--fail", h.address + "/" + f});
    for (const std::string& d : h.delay) argv.insert(argv.end(), {"--delay", h.address + "/" + d});
    more_.emplace_back(h.address, dir);
  }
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

std::vector<std::string> ContentManager::hosts() const {
  std::vector<std::string> all{host()};
  for (const auto& h : more_) all.push_back(h.first);
  return all;
}

ContentManager::View ContentManager::at(const std::string& address) const {
  if (address == host()) return View(*this, address, title_dir_);
  for (const auto& h : more_)
    if (h.first == address) return View(*this, address, h.second);
  throw std::out_of_range("the stand-in serves no host " + address);
}

void ContentManager::View::put_title(const std::string& name, const std::string& bytes) const {
  write_file(title_path(name), bytes);
}

bool ContentManager::View::has_title(const std::string& name) const {
  struct stat st{};
  return ::stat(title_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ContentManager::View::title(const std::string& name) const {
  return read_file(title_path(name));
}

std::vector<std::string> ContentManager::View::titles() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(title_dir_)) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.' && e.is_regular_file()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ContentManager::View::log() const {
  const std::string all = cm_.log();
  if (cm_.more_.empty()) return all;
  const std::string prefix = address_ + " ";
  std::string mine;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) mine += line.substr(prefix.size()) + "\n";
  return mine;
}

bool ContentManager::View::wait_log(const std::string& needle, Millis timeout) const {
  return eventually([&] { return log().find(needle) != std::string::npos; }, timeout);
}

int ContentManager::stop() { return process_->stop(SIGTERM); }

int ContentManager::kill() { return process_->stop(SIGKILL); }

}  // namespace bed
