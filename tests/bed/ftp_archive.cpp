// ftp_archive.cpp -- starting the archive emulator and vsftpd for a test.
#include "ftp_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace bed {
namespace {

// Each of the 16 characters is one byte from /dev/urandom taken modulo 36 into lowercase letters
// and digits. For example, byte 200 gives 200 % 36 = 20, which is 'k'.
std::string random_password() {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string text;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 16; ++i) text += digits[static_cast<unsigned char>(in.get()) % 36];
  return text;
}

// Splits on newlines. A trailing newline adds no empty last entry, and empty text gives an empty
// vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the command through the shell and returns its exit code. It returns -1 when the shell did
// not end normally, for example when killed by a signal or when system() itself failed.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Uses exact equality, so an entry such as "USER archive" must be matched whole.
int command_index(const std::vector<std::string>& commands, const std::string& command) {
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i] == command) return static_cast<int>(i);
  return -1;
}

// Lays out one fresh directory per archive: the served root, the command log and the password
// file. The release and failure switch files also go here and exist only once created.
FtpArchive::FtpArchive(Options options) {
  Place place = options.place;
  // Without a network namespace, options.host is the address to use. With one, the place's own
  // address stands.
  if (place.netns.empty()) place.address = options.host;
  host_ = place.address;
  const std::string dir = make_temp_dir("archive");
  root_ = dir + "/root";
  log_ = dir + "/commands.log";
  mkdir(root_.c_str(), 0755);
  password_ = random_password();
  const std::string password_file = dir + "/password";
  // The emulator gets the password through this 0600 file, so it never appears in its argv.
  write_file(password_file, password_ + "\n");
  chmod(password_file.c_str(), 0600);
  // Created empty so that commands() reads an empty list before the emulator logs anything.
  write_file(log_, "");

  // The port is chosen once and kept in argv_, so restart() listens on the same port again.
  port_ = free_port(place);
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   source_dir() + "/tools/ftp_archive/ftp_archive.py",
                                   "--host", host_, "--port", std::to_string(port_),
                                   "--root", root_, "--user", user(),
                                   "--password-file", password_file, "--log", log_};
  // A value of 0 means off; any other value is passed on as the reply code.
  if (options.fail_completion)
    argv.insert(argv.end(), {"--fail-completion", std::to_string(options.fail_completion)});
  if (options.refuse_pasv) argv.push_back("--refuse-pasv");
  if (options.stage_delay > 0)
    argv.insert(argv.end(), {"--stage-delay", std::to_string(options.stage_delay)});
  if (options.login_delay > 0)
    argv.insert(argv.end(), {"--login-delay", std::to_string(options.login_delay)});
  for (const std::string& name : options.cached) argv.insert(argv.end(), {"--cached", name});
  if (!options.hold_completion.empty())
    argv.insert(argv.end(), {"--hold-completion", options.hold_completion});
  release_ = dir + "/release";
  // The flag's value is "after:count". For example, after 1024 and count -1 gives "1024:-1", which
  // pauses every retrieval after 1024 bytes. release() creates the release file that lets them go
  // on.
  if (options.pause_retr_after >= 0)
    argv.insert(argv.end(), {"--pause-retr",
                             std::to_string(options.pause_retr_after) + ":" +
                                 std::to_string(options.pause_retr_count),
                             "--release-file", release_});
  failure_ = dir + "/failure";
  // Always passed; break_transfer() creates this file to fail the next stalled or held transfer
  // once.
  argv.insert(argv.end(), {"--fail-file", failure_});
  if (options.never_end_stor) argv.push_back("--never-end-stor");
  if (options.silent_greetings > 0)
    argv.insert(argv.end(), {"--silent-greetings", std::to_string(options.silent_greetings)});
  if (options.lines_end_at_date) argv.push_back("--lines-end-at-date");
  for (const std::string& command : options.refused) argv.insert(argv.end(), {"--refuse", command});
  // argv_ and run_ are kept so that start() can relaunch the same command line on restart().
  argv_ = std::move(argv);
  run_.place = place;
  start();
}

// Fills process_ and then waits up to 60 seconds for the "ready <port>" line on the emulator's
// output. It throws with the emulator's stderr if that line does not come.
void FtpArchive::start() {
  start_in(process_, argv_, run_);
  // The emulator says when it listens; a probe connection would show in its log.
  // Its interpreter's start alone can take seconds on a loaded machine.
  if (!process_->wait_out("ready " + std::to_string(port_), std::chrono::seconds(60)))
    throw std::runtime_error("archive emulator did not start: " + process_->err());
}

// SIGKILL ends the emulator at once, breaking open sessions and transfers.
void FtpArchive::stop() { process_->stop(SIGKILL); }

// Stopping first frees the port before the new emulator binds it.
void FtpArchive::restart() {
  stop();
  start();
}

// Written straight into the served directory, so the emulator sees the file on its next command.
void FtpArchive::put(const std::string& name, const std::string& bytes) const {
  write_file(root_ + "/" + name, bytes);
}

void FtpArchive::release() const { write_file(release_, ""); }

void FtpArchive::break_transfer() const { write_file(failure_, ""); }

// Rereads the whole log on each call, so the result includes everything logged so far.
std::vector<std::string> FtpArchive::commands() const { return lines_of(read_file(log_)); }

namespace {

const char kFtpUser[] = "koruftp";
const char kPamService[] = "koru-vsftpd-test";

// The test user and its password, made once per machine: the lock keeps
// test programs running side by side from racing on useradd or chpasswd.
std::string ensure_ftp_user() {
  // The mkdir result is ignored because the directory normally exists after the first run.
  mkdir("/var/lib/koru-tests", 0700);
  // The RAII holder closes the descriptor, and with it the flock, on every exit from this
  // function, including a throw.
  struct Lock {
    int fd = open("/var/lib/koru-tests/lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ~Lock() {
      if (fd >= 0) close(fd);  // also drops the flock
    }
  } lock;
  if (lock.fd < 0 || flock(lock.fd, LOCK_EX) != 0) throw std::runtime_error("test user lock");
  const std::string password_file = std::string("/var/lib/koru-tests/") + kFtpUser + ".pw";
  std::string password;
  // A saved password is looked up only for an existing user. A missing or empty file leaves the
  // password empty, which forces a new one below.
  const bool had_user = getpwnam(kFtpUser) != nullptr;
  if (had_user) {
    const std::vector<std::string> saved = lines_of(read_file(password_file));
    if (!saved.empty()) password = saved[0];
  }
  // vsftpd enters the home directory before its local_root: it must exist.
  if (!had_user && run(std::string("useradd --system --no-create-home --home-dir / "
                                   "--shell /usr/sbin/nologin ") + kFtpUser) != 0)
    throw std::runtime_error("useradd failed");
  // A user that was made earlier with another home directory is set back to "/".
  if (const passwd* pw = getpwnam(kFtpUser); pw && std::string(pw->pw_dir) != "/")
    run(std::string("usermod --home / ") + kFtpUser);
  // Hashed with SHA-512 crypt, not PAM's default yescrypt: vaultgate logs
  // in for every operation, and vsftpd checks the password through PAM
  // each time, which with yescrypt takes 150 ms and more on a loaded
  // machine. A random password of 16 characters needs no costlier hash.
  const spwd* entry = had_user ? getspnam(kFtpUser) : nullptr;
  // SHA-512 crypt hashes in the shadow entry begin with "$6$". A null entry or an unreadable hash
  // counts as not SHA-512.
  const bool sha512 = entry && entry->sp_pwdp && std::string(entry->sp_pwdp).rfind("$6$", 0) == 0;
  // The password is reset only when none was saved or the hash is of another kind. Otherwise the
  // existing password is reused, so other test programs holding it keep working.
  if (password.empty() || !sha512) {
    if (password.empty()) password = random_password();
    // chpasswd reads "user:password" lines on its standard input.
    FILE* p = popen("chpasswd --crypt-method SHA512", "w");
    if (!p) throw std::runtime_error("chpasswd failed");
    std::fprintf(p, "%s:%s\n", kFtpUser, password.c_str());
    // A nonzero status from pclose means chpasswd failed or could not run.
    if (pclose(p) != 0) throw std::runtime_error("chpasswd failed");
    write_file(password_file, password + "\n");
    chmod(password_file.c_str(), 0600);
  }
  // Its own PAM service: the password is checked, the shell is not, so the
  // user can log in to FTP and nowhere else.
  const std::string pam = std::string("/etc/pam.d/") + kPamService;
  const std::string pam_text =
      "# The test bed's vsftpd: a local password, no login shell needed.\n"
      "auth required pam_unix.so nodelay\n"
      "account required pam_unix.so\n"
      "session required pam_permit.so\n";
  // The PAM file is rewritten only when its text differs.
  if (read_file(pam) != pam_text) write_file(pam, pam_text);
  return password;
}

}  // namespace

std::string Vsftpd::user() const { return kFtpUser; }

Vsftpd::Vsftpd(const std::string& host, const std::string& extra) : host_(host) {
  password_ = ensure_ftp_user();
  const std::string dir = make_temp_dir("vsftpd");
  // Opened to 0755 so that the test user's sessions can pass through it to the served root.
  chmod(dir.c_str(), 0755);
  root_ = dir + "/root";
  log_ = dir + "/vsftpd.log";
  // The empty directory serves as vsftpd's secure_chroot_dir.
  const std::string empty = dir + "/empty";
  mkdir(root_.c_str(), 0755);
  mkdir(empty.c_str(), 0755);
  // The served root is owned by the test user so that write_enable uploads can create files there.
  const passwd* pw = getpwnam(kFtpUser);
  if (!pw || chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand the served directory to the test user");

  port_ = free_port(host_);
  config_ = dir + "/vsftpd.conf";
  // background=NO keeps vsftpd as the watched child process. The extra lines come last in the
  // configuration.
  write_file(config_, "listen=YES\nlisten_ipv6=NO\nlisten_address=" + host_ +
                         "\nlisten_port=" + std::to_string(port_) +
                         "\nbackground=NO\n"
                         "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                         "local_umask=022\nlocal_root=" + root_ +
                         "\nchroot_local_user=NO\n"
                         "pam_service_name=" + kPamService +
                         "\nseccomp_sandbox=NO\nsecure_chroot_dir=" + empty +
                         "\nport_enable=YES\nport_promiscuous=YES\n"
                         "pasv_enable=YES\npasv_promiscuous=YES\nconnect_from_port_20=NO\n"
                         "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                         "vsftpd_log_file=" + log_ +
                         "\nuserlist_enable=NO\nuse_localtime=NO\n" + extra);
  start();
}

// Readiness is judged by a TCP connect within 30 seconds. On failure, both stderr and stdout are
// reported.
void Vsftpd::start() {
  start_in(process_, std::vector<std::string>{"/usr/sbin/vsftpd", config_});
  if (!wait_tcp(host_, port_, 30s))
    throw std::runtime_error("vsftpd did not start: " + process_->err() + process_->out());
}

namespace {

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
  // Scans the numeric entries of /proc. Names such as "self" parse as 0 and are skipped.
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = readdir(proc)) {
    const pid_t child = static_cast<pid_t>(std::atoi(e->d_name));
    if (child <= 0) continue;
    // "PID (COMM) STATE PPID ...": the command may hold blanks and parentheses.
    const std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
    // The last ')' is used because the command name may itself contain ')'. For example, "12 (a)
    // b) S 7 ..." leaves " S 7", which gives state 'S' and parent 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    // A process that exits before its stat file is read yields empty text and is skipped.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      found.push_back(child);
  }
  closedir(proc);
  return found;
}

}  // namespace

// Does nothing when the daemon is not running.
void Vsftpd::stop() {
  if (!process_->running()) return;
  // Held first, so that it forks no session while its sessions end; each
  // session is a process and its helper.
  process_->signal(SIGSTOP);
  // The loop uses an index over a growing vector rather than iterators, because push_back appends
  // each session's helpers. Those helpers are then scanned too.
  std::vector<pid_t> sessions = children_of(process_->pid());
  for (std::size_t k = 0; k < sessions.size(); ++k)
    for (pid_t helper : children_of(sessions[k])) sessions.push_back(helper);
  // Sessions are killed before the held daemon.
  for (pid_t session : sessions) ::kill(session, SIGKILL);
  // SIGKILL still ends a process that was paused with SIGSTOP.
  process_->stop(SIGKILL);
}

void Vsftpd::restart() {
  stop();
  start();
}

// Each file is made readable by everyone and owned by the test user. A failed chown is ignored.
void Vsftpd::put(const std::string& name, const std::string& bytes) const {
  const std::string path = root_ + "/" + name;
  write_file(path, bytes);
  chmod(path.c_str(), 0644);
  if (const passwd* pw = getpwnam(kFtpUser)) {
    if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    }
  }
}

std::vector<std::string> Vsftpd::commands() const {
  static const std::regex command(R"re(FTP command: Client "[^"]*", "(.*)"$)re");
  std::vector<std::string> found;
  for (const std::string& line : lines_of(read_file(log_))) {
    std::smatch m;
    if (std::regex_search(line, m, command)) found.push_back(m[1]);
  }
  return found;
}

}  // namespace bed
