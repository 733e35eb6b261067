// rule_dir.cpp -- rules given while the stand-in runs, from the files of a
// directory.
#include "rule_dir.h"

#include "options.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

namespace standin {

std::string parse_rule_line(const std::string& line, RuleChange& change) {
  // Resetting first matters: a "clear" line returns straight away with the defaults, What::clear,
  // proc 0 and an empty address, which apply_rule_change takes as clearing every host.
  change = RuleChange{};
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing carriage returns and blanks are trimmed first, so a line of only spaces, or one
  // ending "\r\n", counts as blank; proc -1 then makes apply_rule_change do nothing.
  if (text.empty() || text[0] == '#') {
    change.proc = -1;
    return "";
  }
  if (text == "clear") return "";
  const size_t blank = text.find(' ');
  const std::string word = text.substr(0, blank);
  // A lone "fail" or "delay" with nothing after it has no space and is refused too.
  if (blank == std::string::npos || (word != "fail" && word != "delay"))
    return "expected fail RULE, delay RULE or clear";
  const bool fail = word == "fail";
  change.what = fail ? RuleChange::What::fail : RuleChange::What::delay;
  std::string rule = text.substr(blank + 1);
  const size_t slash = rule.find('/');
  const size_t eq = rule.find('=');
  if (slash != std::string::npos && eq != std::string::npos && slash < eq) {
    change.address = rule.substr(0, slash);
    rule.erase(0, slash + 1);
  }
  // parse_rule writes into a map; on success this one holds exactly the entry just read, so
  // begin() is that procedure and its rule.
  std::map<int, Rule> one;
  const std::string error = parse_rule(rule, fail, proc_number, one);
  if (!error.empty()) return error;
  change.proc = one.begin()->first;
  change.rule = one.begin()->second;
  return "";
}

std::string apply_rule_change(const RuleChange& change,
                              const std::vector<std::pair<std::string, Rules*>>& hosts) {
  // Only blank and comment lines carry proc -1; "clear" has proc 0 and goes on.
  if (change.proc < 0) return "";
  // A change for every host succeeds even when no host is listed; one with an address succeeds
  // only if some host matches it.
  bool found = change.address.empty();
  for (const auto& [address, rules] : hosts) {
    if (!change.address.empty() && address != change.address) continue;
    found = true;
    if (change.what == RuleChange::What::clear)
      rules->clear();
    else
      rules->set(change.what == RuleChange::What::fail, change.proc, change.rule);
  }
  return found ? "" : "no host " + change.address + " is served";
}

namespace {

struct Watched {
  std::string dir;
  std::vector<std::pair<std::string, Rules*>> hosts;
};

std::unique_ptr<Watched> watched;

}  // namespace

void watch_rule_dir(std::string dir, std::vector<std::pair<std::string, Rules*>> hosts) {
  // An empty directory drops any earlier watcher, so take_rule_files returns at once.
  watched.reset(dir.empty() ? nullptr : new Watched{std::move(dir), std::move(hosts)});
}

void take_rule_files() {
  if (!watched) return;
  DIR* d = opendir(watched->dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  // Names starting with "." are skipped, which covers "." and "..".
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  // Byte order of names: "10" sorts before "9".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = watched->dir + "/" + name;
    // Each line is applied as soon as it is read, and a refused line does not stop the ones after
    // it; the file is unlinked afterwards even when it could not be opened, in which case no line
    // is read.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      RuleChange change;
      std::string error = parse_rule_line(line, change);
      if (error.empty()) error = apply_rule_change(change, watched->hosts);
      if (error.empty())
        std::printf("cm_standin: rule taken: %s\n", line.c_str());
      else
        std::printf("cm_standin: rule refused: %s: %s\n", line.c_str(), error.c_str());
    }
    ::unlink(path.c_str());
  }
}

}  // namespace standin
