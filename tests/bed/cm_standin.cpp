// cm_standin.cpp -- bed::ContentManager: rpcbind and the stand-in content
// manager for one test.
#include "cm_standin.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace bed {

namespace {

// A negative value means unset: the option is left out and the program's own default applies. For
// example, capacity 46750000 adds "--capacity" "46750000".
void add(std::vector<std::string>& argv, const std::string& option, long long value) {
  if (value < 0) return;
  argv.push_back(option);
  argv.push_back(std::to_string(value));
}

}  // namespace

ContentManager::ContentManager() : ContentManager(Options{}) {}

ContentManager::ContentManager(Options options)
    : RpcStandin("cm_standin", "cm", options.title_dir, options.place) {
  std::vector<std::string> argv = command();
  if (host() != "127.0.0.1") argv.insert(argv.end(), {"--address", host()});
  add(argv, "--capacity", options.capacity);
  add(argv, "--total-bandwidth", options.total_bandwidth);
  add(argv, "--current-bandwidth", options.current_bandwidth);
  add(argv, "--reset-create-after", options.reset_create_after);
  add(argv, "--reset-open-after", options.reset_open_after);
  add(argv, "--pause-open-after", options.pause_open_after);
  add(argv, "--pause-create-after", options.pause_create_after);
  add_each(argv, "--fail", options.fail);
  add_each(argv, "--delay", options.delay);
  add_each(argv, "--trickle", options.trickle);
  // Free-form args go after the named options and before the hosts.
  for (const std::string& a : options.args) argv.push_back(a);
  for (const Host& h : options.hosts) {
    // A host without its own directory gets a new temporary one, which is recorded in more_ so
    // that at() can find it.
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
  // The main title directory is the last argument, after all the options.
  argv.push_back(title_dir());
  start(argv);
}

bool ContentManager::has_title(const std::string& name) const { return at(host()).has_title(name); }

std::string ContentManager::title(const std::string& name) const { return at(host()).title(name); }

std::vector<std::string> ContentManager::hosts() const {
  std::vector<std::string> all{host()};
  for (const auto& h : more_) all.push_back(h.first);
  return all;
}

ContentManager::View ContentManager::at(const std::string& address) const {
  // The main host is matched first, then the further hosts in the order they were given.
  if (address == host()) return View(*this, address, title_dir());
  for (const auto& h : more_)
    if (h.first == address) return View(*this, address, h.second);
  throw std::out_of_range("the stand-in serves no host " + address);
}

void ContentManager::View::put_title(const std::string& name, const std::string& bytes) const {
  write_file(title_path(name), bytes);
}

bool ContentManager::View::has_title(const std::string& name) const {
  struct stat st{};
  // Only a regular file counts, so a directory with the title's name is not a title.
  return ::stat(title_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ContentManager::View::title(const std::string& name) const {
  return read_file(title_path(name));
}

std::vector<std::string> ContentManager::View::titles() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(title_dir_)) {
    const std::string name = e.path().filename().string();
    // Names starting with '.', such as the hidden files of sessions still being created, are left
    // out.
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
  // The log is reread and refiltered on each 20 ms poll.
  return eventually([&] { return log().find(needle) != std::string::npos; }, timeout);
}

}  // namespace bed
