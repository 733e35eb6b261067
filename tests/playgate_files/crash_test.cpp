// kill -9 at random moments of a loop of changes leaves each of playgate's
// files, and each ".bak" twin, holding either its old or its new content.
#include "files_fixture.h"

#include "passwd.h"

#include <crypt.h>
#include <map>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace {

// crypt_r with a two-character salt gives a hash in the traditional crypt form. alice's line must
// come through every round byte for byte.
std::string old_hash(const std::string& password) {
  crypt_data data{};
  return crypt_r(password.c_str(), "Qm", &data);
}

// Splits on '\n'. A final line end yields no empty last element, which is why passwd_fault checks
// the trailing line end separately.
std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Hashing is slow by design: each stored hash is verified once.
bool hash_line_is(const std::string& line, const std::string& user,
                  std::initializer_list<const char*> passwords) {
  // Keyed by the whole line; the number of distinct lines across all rounds is small.
  static std::map<std::string, bool> verified;
  // rfind at position 0 tests whether the line starts with "user:".
  if (line.rfind(user + ":", 0) != 0) return false;
  auto known = verified.find(line);
  if (known != verified.end()) return known->second;
  bool whole = false;
  for (const char* p : passwords)
    if (passwd::verify(p, line.substr(user.size() + 1))) whole = true;
  verified[line] = whole;
  return whole;
}

// alice's old line first, root with either password, bin with its own or absent.
std::string passwd_fault(const std::string& content, const std::string& alice) {
  // An empty string means no fault. Any other string names the first fault found and is printed by
  // EXPECT_EQ.
  if (content.empty() || content.back() != '\n') return "not ended by a line end";
  auto lines = lines_of(content);
  // Two lines while bin is absent, three once the writer has added it.
  if (lines.size() != 2 && lines.size() != 3) return "wrong number of lines";
  if (lines[0] != alice) return "alice's line changed";
  if (!hash_line_is(lines[1], "root", {"pwA", "pwB"})) return "root's line is no whole hash";
  if (lines.size() == 3 && !hash_line_is(lines[2], "bin", {"pwC"})) return "bin's line is no whole hash";
  return std::string();
}

class CrashTest : public FilesTest {};

TEST_F(CrashTest, EveryFileIsOldOrNewAfterKill9) {
  const std::string alice = "alice:" + old_hash("a");
  const std::string root = "root:" + *passwd::make_hash("pwA");
  const std::string acl_r = "# access\nVersion 1\ndaemon: r\n";
  const std::string acl_ra = "# access\nVersion 1\ndaemon: ra\n";
  const std::string owners_1 = "p0:alice\n";
  const std::string owners_2 = "p0:alice\np1:alice\n";
  // Each file and its twin start with the same old content, so either state is valid from the very
  // first kill.
  for (const char* twin : {"", ".bak"}) {
    spit(at("passwd") + twin, alice + "\n" + root + "\n");
    spit(at("serverACL") + twin, acl_r);
    spit(at("playersOwners") + twin, owners_1);
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 400000);
  // Every round reuses the files left by the previous kill. The writer ignores the refusals that
  // this state causes.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl(CRASH_WRITER, CRASH_WRITER, dir_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // Blocks until "ready\n" arrives. The writer prints it only after its first full round, so the
    // kill always lands in a later round.
    char ready[6] = {};
    ASSERT_EQ(::read(out[0], ready, 6), 6) << "the writer never finished a round";
    // Not a synchronisation: the moment of the kill is what varies.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // Confirms the writer died by SIGKILL rather than exiting on its own, for example after a
    // failed exec.
    ASSERT_TRUE(WIFSIGNALED(status));

    // Each file and its twin must independently hold one of the two allowed states.
    for (const char* twin : {"", ".bak"}) {
      SCOPED_TRACE(std::string("file kind ") + twin);
      EXPECT_EQ(passwd_fault(slurp(at("passwd") + twin), alice), "");
      std::string acl = slurp(at("serverACL") + twin);
      EXPECT_TRUE(acl == acl_r || acl == acl_ra) << acl;
      std::string owners = slurp(at("playersOwners") + twin);
      EXPECT_TRUE(owners == owners_1 || owners == owners_2) << owners;
    }
  }
}

}  // namespace
