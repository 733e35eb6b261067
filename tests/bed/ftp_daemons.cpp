// ftp_daemons.cpp -- proftpd and pure-ftpd from their unpacked packages.
#include "ftp_daemons.h"

#include "ftp_password.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace bed {
namespace {

// The virtual user's name on both daemons; its files belong to nobody.
const char kUser[] = "koruarchive";
const char kOwner[] = "nobody";
const char kOwnerGroup[] = "nogroup";

struct Owner {
  uid_t uid;
  gid_t gid;
};
Owner owner() {
  const passwd* pw = getpwnam(kOwner);
  const group* gr = getgrnam(kOwnerGroup);
  if (!pw || !gr) throw std::runtime_error("no user nobody or group nogroup");
  return {pw->pw_uid, gr->gr_gid};
}

// A fresh directory for one daemon, and in it the served one, given to nobody.
struct Dirs {
  std::string dir, root;
};
Dirs make_dirs(const std::string& tag) {
  Dirs d;
  d.dir = make_temp_dir(tag);
  chmod(d.dir.c_str(), 0755);
  d.root = d.dir + "/root";
  mkdir(d.root.c_str(), 0755);
  const Owner o = owner();
  if (chown(d.root.c_str(), o.uid, o.gid) != 0)
    throw std::runtime_error("cannot hand the served directory to nobody");
  return d;
}

void put_owned(const std::string& root, const std::string& name, const std::string& bytes) {
  const std::string path = root + "/" + name;
  write_file(path, bytes);
  chmod(path.c_str(), 0644);
  const Owner o = owner();
  if (chown(path.c_str(), o.uid, o.gid) != 0) throw std::runtime_error("cannot chown " + path);
}

// Empty when the program runs here (its libraries found): "-v" or the
// like succeeds; else why not. Asked once per program.
std::string runs(const std::string& package, const std::string& program,
                 const std::string& probe) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = known.find(program); it != known.end()) return it->second;
  std::string why;
  if (access(program.c_str(), X_OK) != 0) {
    why = package + " is not unpacked at " + program +
          " (scripts/install-deps.sh fetches it into build/daemons)";
  } else {
    const int status = std::system((program + " " + probe + " >/dev/null 2>&1").c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      why = program + " does not run here (a library missing? scripts/install-deps.sh "
                      "installs them)";
  }
  return known[program] = why;
}

std::string proftpd_program() { return daemons_dir() + "/root/usr/sbin/proftpd"; }
std::string pureftpd_program() { return daemons_dir() + "/root/usr/sbin/pure-ftpd"; }
std::string pure_pw_program() { return daemons_dir() + "/root/usr/bin/pure-pw"; }

}  // namespace

std::string daemons_dir() {
  const char* dir = std::getenv("KORU_DAEMONS");
  return dir && *dir ? dir : source_dir() + "/build/daemons";
}

std::string Proftpd::missing() { return runs("proftpd-core", proftpd_program(), "-v"); }

std::string Proftpd::user() const { return kUser; }

Proftpd::Proftpd(const std::string& host) : host_(host) {
  if (const std::string why = missing(); !why.empty()) throw std::runtime_error(why);
  const Dirs d = make_dirs("proftpd");
  root_ = d.root;
  const FtpPassword password = fresh_ftp_password();
  password_ = password.text;
  const std::string& hash = password.hash;
  const Owner o = owner();
  const std::string users = d.dir + "/passwd", groups = d.dir + "/group";
  write_file(users, std::string(kUser) + ":" + hash + ":" + std::to_string(o.uid) + ":" +
                        std::to_string(o.gid) + "::" + root_ + ":/usr/sbin/nologin\n");
  write_file(groups, std::string(kOwnerGroup) + ":x:" + std::to_string(o.gid) + ":\n");
  chmod(users.c_str(), 0600);
  chmod(groups.c_str(), 0600);
  trace_ = d.dir + "/trace.log";
  port_ = free_port(host_);
  // The command trace shows each command as it is dispatched; its usual
  // log only once a command has ended, after a transfer's last byte.
  const std::string config = d.dir + "/proftpd.conf";
  write_file(config,
             "ServerType standalone\nServerName \"koru test\"\nDefaultServer on\n"
             "DefaultAddress " + host_ + "\nSocketBindTight on\nPort " + std::to_string(port_) +
             "\nUseIPv6 off\nUseReverseDNS off\nWtmpLog off\nDelayTable none\n"
             "User " + kOwner + "\nGroup " + kOwnerGroup +
             "\nPidFile " + d.dir + "/proftpd.pid\nScoreboardFile " + d.dir +
             "/proftpd.scoreboard\nSystemLog " + d.dir + "/system.log\nTransferLog none\n"
             "AuthOrder mod_auth_file.c\nAuthUserFile " + users + "\nAuthGroupFile " + groups +
             "\nRequireValidShell off\nDefaultRoot ~\nAllowOverwrite on\n"
             "AllowForeignAddress on\nUmask 022\nMaxInstances 64\n"
             "TraceLog " + trace_ + "\nTrace command:7\n");
  start_in(process_, 
      std::vector<std::string>{proftpd_program(), "-n", "-q", "-c", config});
  if (!wait_tcp(host_, port_))
    throw std::runtime_error("proftpd did not start: " + process_->err() + process_->out());
}

void Proftpd::put(const std::string& name, const std::string& bytes) const {
  put_owned(root_, name, bytes);
}

std::vector<std::string> Proftpd::commands() const {
  // One line for each module a command is dispatched to: a command counts
  // once for its session until another follows it.
  static const std::regex dispatched(R"(\[(\d+)\] <command:7>: dispatching CMD command '(.*)' to )");
  std::vector<std::string> found;
  std::map<std::string, std::string> last;  // by session process
  std::istringstream in(read_file(trace_));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, dispatched)) continue;
    std::string& previous = last[m[1]];
    if (previous == m[2]) continue;
    previous = m[2];
    found.push_back(m[2]);
  }
  return found;
}

std::string PureFtpd::missing() {
  const std::string why = runs("pure-ftpd", pureftpd_program(), "--help");
  return why.empty() ? runs("pure-ftpd", pure_pw_program(), "--help") : why;
}

std::string PureFtpd::user() const { return kUser; }

PureFtpd::PureFtpd(const std::string& host) : host_(host) {
  if (const std::string why = missing(); !why.empty()) throw std::runtime_error(why);
  const Dirs d = make_dirs("pureftpd");
  root_ = d.root;
  const FtpPassword password = fresh_ftp_password();
  password_ = password.text;
  const std::string& hash = password.hash;
  const Owner o = owner();
  // Its own user file; "/./" shuts the user in the served directory.
  const std::string users = d.dir + "/pureftpd.passwd", db = d.dir + "/pureftpd.pdb";
  write_file(users, std::string(kUser) + ":" + hash + ":" + std::to_string(o.uid) + ":" +
                        std::to_string(o.gid) + "::" + root_ + "/./::::::::::::\n");
  chmod(users.c_str(), 0600);
  const int made =
      std::system((pure_pw_program() + " mkdb " + db + " -f " + users + " >/dev/null 2>&1").c_str());
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) throw std::runtime_error("pure-pw mkdb failed");
  port_ = free_port(host_);
  // No anonymous log-in, no name lookups, transfers to and from other
  // hosts allowed (a copy's other end), user ids from 1.
  start_in(process_, std::vector<std::string>{
      pureftpd_program(), "-S", host_ + "," + std::to_string(port_), "-l", "puredb:" + db, "-E",
      "-H", "-4", "-w", "-u", "1", "-A"});
  if (!wait_tcp(host_, port_))
    throw std::runtime_error("pure-ftpd did not start: " + process_->err() + process_->out());
}

void PureFtpd::put(const std::string& name, const std::string& bytes) const {
  put_owned(root_, name, bytes);
}

}  // namespace bed
