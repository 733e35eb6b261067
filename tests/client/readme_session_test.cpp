// The first session of README.md, typed into koru_client on a terminal
// against the system the demo starts (the naming service, the archive
// emulator behind vaultgate, the content-manager stand-in behind filegate,
// koru_server bound as "koru" with the demo's settings and users; playgate
// and its stream manager are left out, as the session does not reach them),
// so that a newcomer who types it meets the answers it shows. The movie
// comes from a sender on the port the insert names, as the README's sender
// sends it.
//
// The block stands between the README's comments "<!-- first session -->"
// and "<!-- end of the first session -->", as the screen shows it: a line
// that starts with a prompt ("/>", "/movies>") holds what is typed after it,
// the lines below it are the answers. Every answer line shown must come in
// the client's answer, in order, each a whole line (trailing blanks aside);
// "…" in it stands for any text. The client may print more lines. A question
// (get_movie_info, a listing) is asked again, as a user following a copy
// does, until its answer holds the lines shown. KORU_SHOW_SCREEN=1 prints
// the screen (as a failure does), to write the block from.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "system_bed.h"
#include "terminal_bed.h"
#include "vaultgate.h"

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const char* kBegin = "<!-- first session -->";
const char* kEnd = "<!-- end of the first session -->";
const std::string kPassword = "secret";  // the hash below is of this
const char* kHash =
    "$6$koruTests$WpxjamwgbwWVTE5xsaaAePRsd0uAnao/IcKtr4VkgffMfB7xn7A2fjDy20g49QvUAQ5iMTltqlIJSR9afjzF2/";

struct Step {
  std::string prompt;   // "/movies>"; empty for what the client prints first
  std::string command;  // what is typed after it
  std::vector<std::string> answers;
};

std::string trimmed_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// The lines between the markers, the code block's indent of four blanks
// taken off; empty when the README has no such block.
std::vector<std::string> block_of(const std::string& readme) {
  const std::size_t begin = readme.find(kBegin), end = readme.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  std::istringstream in(readme.substr(begin + std::strlen(kBegin), end - begin - std::strlen(kBegin)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) == 0)
      lines.push_back(trimmed_right(line.substr(4)));
    else if (!trimmed_right(line).empty())
      lines.push_back("");  // text around the code block ends a step's answers
  }
  return lines;
}

// A prompt: '/' and a path, then '>'; the command follows it.
bool split_prompt(const std::string& line, std::string& prompt, std::string& command) {
  if (line.empty() || line[0] != '/') return false;
  const std::size_t gt = line.find('>');
  if (gt == std::string::npos || line.find(' ') < gt) return false;
  prompt = line.substr(0, gt + 1);
  command = line.substr(gt + 1);
  return true;
}

std::vector<Step> steps_of(const std::vector<std::string>& block) {
  std::vector<Step> steps(1);
  for (const std::string& line : block) {
    Step next;
    if (split_prompt(line, next.prompt, next.command))
      steps.push_back(next);
    else if (!line.empty())
      steps.back().answers.push_back(line);
  }
  return steps;
}

// shown, with "…" standing for any text, is the whole of line.
bool line_matches(const std::string& shown, const std::string& line) {
  const std::string any = "…";
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t next = shown.find(any, from);
    pieces.push_back(shown.substr(from, next == std::string::npos ? next : next - from));
    if (next == std::string::npos) break;
    from = next + any.size();
  }
  if (pieces.size() == 1) return shown == line;
  const std::string &head = pieces.front(), &tail = pieces.back();
  if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::size_t at = head.size();
  const std::size_t stop = line.size() - tail.size();
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    at = line.find(pieces[k], at);
    if (at == std::string::npos || at + pieces[k].size() > stop) return false;
    at += pieces[k].size();
  }
  return true;
}

// Every shown line comes in the output, in order; the first missing one
// otherwise.
std::string first_missing(const std::vector<std::string>& shown, const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(trimmed_right(line));
  std::size_t k = 0;
  for (const std::string& want : shown) {
    while (k < lines.size() && !line_matches(want, lines[k])) ++k;
    if (k == lines.size()) return want;
    ++k;
  }
  return {};
}

bool asks_only(const std::string& command) {
  static const std::set<std::string> questions = {
      "pwd", "dir", "get_movie_info", "get_AS_info", "get_VFS_info", "show_all_AS",
      "show_all_VFS", "show_request_queue"};
  return questions.count(command.substr(0, command.find(' '))) > 0;
}

std::string word(const std::string& command, std::size_t n) {
  std::istringstream in(command);
  std::string w;
  for (std::size_t k = 0; k <= n; ++k)
    if (!(in >> w)) return "";
  return w;
}

TEST(ReadmeSession, TheBlockTeachesTheFirstSteps) {
  const std::vector<Step> steps = steps_of(block_of(bed::read_file(bed::source_dir() + "/README.md")));
  std::set<std::string> typed;
  for (const Step& s : steps) typed.insert(word(s.command, 0));
  for (const char* c : {"login", "register_AS", "register_VFS", "mkdir", "insert_movie",
                        "get_movie_info", "request_movie", "cancel_request"})
    EXPECT_TRUE(typed.count(c)) << "the README's first session types no " << c;
}

TEST(ReadmeSession, LineMatching) {
  const struct {
    const char* shown;
    const char* line;
    bool matches;
  } cases[] = {
      {"Movie inserted", "Movie inserted", true},
      {"Movie inserted", "Movie inserted, and more", false},
      {"Your session context is …", "Your session context is 1234", true},
      {"Request issued at: …/2098", "Request issued at: 1:2:3 18/12/2098", true},
      {"Request issued at: …/2098", "Request issued at: 1:2:3 18/12/2099", false},
      {"… MB", "Total capacity: 44 MB", true},
      {"… MB", "Total capacity: 44 GB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(line_matches(c.shown, c.line), c.matches) << c.shown << " | " << c.line;
  EXPECT_EQ(first_missing({"a", "c"}, "a\nb\nc\n"), "");
  EXPECT_EQ(first_missing({"c", "a"}, "a\nb\nc\n"), "a");
}

// The system the demo starts, under the demo's names.
struct DemoSystem {
  bed::ContentManager cm;
  bed::Filegate filegate{client_system::names()};  // "filegate", "filegate_kill"
  bed::FtpArchive archive;
  bed::Vaultgate vaultgate{client_system::names(), bed::Vaultgate::server_of(archive), "vaultgate"};
  bed::KoruServer koru{client_system::names(), "", "koru"};

  DemoSystem() {
    const std::string demo = bed::source_dir() + "/scripts/demo.d/";
    bed::write_file(koru.path("main_server.conf"), bed::read_file(demo + "main_server.conf"));
    std::string users = bed::read_file(demo + "user_data_file.sample");
    for (const std::string mark : {"@ROOT@", "@GUEST@"}) users.replace(users.find(mark), mark.size(), kHash);
    bed::write_file(koru.path("user_data_file"), users);
    if (!koru.start({"TZ=UTC"}))
      throw std::runtime_error("koru_server did not start: " + koru.process().err());
  }
};

// Types one step and returns what the client answered, up to the prompt
// the next step stands at (for the last, up to the client's end).
std::string answer_of(client_bed::OnTerminal& tty, const Step& step, const std::string& next_prompt) {
  const std::size_t from = tty.consumed();
  tty.type(step.command + "\n");
  if (word(step.command, 0) == "login" && tty.wait_for("Password:")) tty.type(kPassword + "\n");
  if (next_prompt.empty()) {
    tty.wait_exit();
    tty.wait_for("\x01never", 1s);  // what it printed on its way out
  } else if (!tty.wait_for("\n" + next_prompt, 120s)) {
    return tty.seen().substr(from) + "\n(no prompt " + next_prompt + " within 120 s)";
  }
  std::string out = tty.seen().substr(from);
  const std::size_t echo = out.find('\n');
  return echo == std::string::npos ? "" : out.substr(echo + 1);
}

TEST(ReadmeSession, TypedAgainstTheDemoGivesTheAnswersShown) {
  const std::vector<Step> steps = steps_of(block_of(bed::read_file(bed::source_dir() + "/README.md")));
  ASSERT_GT(steps.size(), 1u) << "README.md holds no first session between " << kBegin << " and " << kEnd;
  DemoSystem demo;
  // The README's sender: it sends three megabytes once the insert's upload
  // listens on the port the insert names.
  std::thread sender;
  for (const Step& s : steps)
    if (word(s.command, 0) == "insert_movie")
      sender = std::thread([port = std::stoi(word(s.command, 3))] {
        const int fd = bed::connect_from("127.0.0.1", port, 120s);
        if (fd < 0) return;
        bed::send_all(fd, bed::random_bytes(3 * 1048576, 7));
        ::close(fd);
      });

  client_bed::OnTerminal tty("koru", client_system::names().ior_file());
  ASSERT_TRUE(tty.wait_for("\n" + steps[1].prompt));
  const std::string first = tty.seen();
  EXPECT_EQ(first_missing(steps[0].answers, first), "") << first;
  for (std::size_t k = 1; k < steps.size(); ++k) {
    const Step& step = steps[k];
    const std::string next = k + 1 < steps.size() ? steps[k + 1].prompt : "";
    std::string answer = answer_of(tty, step, next);
    for (int again = 0; asks_only(step.command) && !first_missing(step.answers, answer).empty() &&
                        again < 60; ++again) {
      std::this_thread::sleep_for(1s);
      answer = answer_of(tty, step, step.prompt);
    }
    EXPECT_EQ(first_missing(step.answers, answer), "")
        << "the answer to " << step.prompt << step.command << " lacks the line above; it was:\n"
        << answer;
  }
  if (sender.joinable()) sender.join();
  // The whole screen, to mend the block from.
  if (::testing::Test::HasFailure() || getenv("KORU_SHOW_SCREEN")) std::cout << tty.seen();
  EXPECT_EQ(demo.koru.stop(), 0) << demo.koru.process().err();
}

}  // namespace
