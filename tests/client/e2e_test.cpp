// koru_client against the real koru_server, filegate and vaultgate: the
// start-up table, whole sessions compared with their transcripts in
// sessions/, and a server lost in the middle of a session.
//
// A session file has sections "@ users" (the server's user file), "@ stdin",
// "@ stdout", and optionally "@ stderr", "@ status" (default 1) and
// "@ reference file" (the archive gateway's reference file). In every
// section ${ARCHIVE} and ${VIDEO} stand for the gateways' names, ${SENDER}
// for the port of a movie's sender (started when the input names it), and
// {N*c} for N letters c; in the expected texts {...} matches any text within
// a line (session numbers, times of the server's clock). A line
// "{settled: PATH V A}" of the input is not typed: the lines after it are
// typed once the movie at PATH has V copies on video servers and A on
// archive servers, none of them in a copy, so that the transcript does not
// depend on how fast the copies run.
#include "system_bed.h"
#include "transcript.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {


using client_bed::RunOptions;

const std::string kTrying = "Trying _non_existent()\n";
const std::string kNoTerminal =
    ": no terminal to read the password from; an empty password is sent (a password is never "
    "read from standard input)\n";

using namespace std::chrono_literals;

std::map<std::string, std::string> variables(int sender_port) {
  const auto& g = client_system::gateways();
  return {{"ARCHIVE", g.archive}, {"VIDEO", g.video}, {"SENDER", std::to_string(sender_port)}};
}

// The input cut at its settled lines: each piece is typed once the copies
// named before it have settled (nothing to wait for before the first).
struct Piece {
  std::string path;
  unsigned on_video = 0, on_archive = 0;
  std::string text;
};
std::vector<Piece> pieces_of(const std::string& input) {
  std::vector<Piece> pieces(1);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t nl = input.find('\n', start);
    if (nl == std::string::npos) nl = input.size() - 1;
    const std::string line = input.substr(start, nl + 1 - start);
    const std::string mark = "{settled: ";
    Piece next;
    if (line.rfind(mark, 0) == 0 &&
        std::istringstream(line.substr(mark.size())) >> next.path >> next.on_video >> next.on_archive)
      pieces.push_back(next);
    else
      pieces.back().text += line;
    start = nl + 1;
  }
  return pieces;
}

// The prompts on the client's screen: the lines that start with one.
std::size_t prompts(const std::string& out) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
    if (line.rfind('/', 0) == 0 && line.find('>') != std::string::npos) ++n;
    if (end == std::string::npos) break;
  }
  return n;
}

// koru_client reading its input from a pipe written piece by piece.
client_bed::Run run_in_pieces(const std::vector<std::string>& args, const RunOptions& options,
                              const std::vector<Piece>& pieces, bed::KoruServer& server) {
  const std::string fifo = bed::make_temp_dir("pieces") + "/input";
  if (mkfifo(fifo.c_str(), 0600) != 0) return {};
  bed::Process::Options p;
  p.input = fifo;
  p.new_session = true;
  p.cwd = options.cwd;
  p.env = {"TZ=UTC"};
  for (const std::string& e : options.env) p.env.push_back(e);
  std::vector<std::string> argv = {bed::program("koru_client")};
  argv.insert(argv.end(), args.begin(), args.end());
  bed::Process client(argv, p);
  const int in = open(fifo.c_str(), O_WRONLY);
  signal(SIGPIPE, SIG_IGN);
  std::size_t typed = 0;  // one command a line: one prompt each, after the first
  for (const Piece& piece : pieces) {
    if (!piece.path.empty()) {
      // The copies are looked at only after the commands before have run.
      EXPECT_TRUE(bed::eventually([&] { return prompts(client.out()) > typed; }, 60s))
          << client.out();
      EXPECT_TRUE(client_system::copies_settled(server, piece.path, piece.on_video,
                                                piece.on_archive))
          << piece.path << " did not settle\n" << server.process().out();
    }
    // A client that has already ended reads no more.
    if (in >= 0 && write(in, piece.text.data(), piece.text.size()) < 0) break;
    typed += std::count(piece.text.begin(), piece.text.end(), '\n');
  }
  if (in >= 0) close(in);
  client_bed::Run r;
  r.status = client.wait(60s);
  r.out = client.out();
  r.err = client.err();
  return r;
}

void expect_text(const std::string& what, const std::string& expected, const std::string& actual) {
  const int line = first_mismatch(expected, actual);
  EXPECT_EQ(line, -1) << what << " differs at line " << line + 1 << "\n--- expected\n"
                      << expected << "\n--- actual\n" << actual << "\n---";
}

std::vector<std::string> case_files() {
  std::vector<std::string> files;
  for (const auto& e :
       std::filesystem::directory_iterator(bed::source_dir() + "/tests/client/sessions"))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = std::filesystem::path(info.param).stem().string();
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// Each case runs against a koru_server of its own, started from the case's
// user file with an empty catalogue.
class Session : public ::testing::TestWithParam<std::string> {};

TEST_P(Session, MatchesTheTranscript) {
  auto c = read_case(bed::read_file(GetParam()));
  ASSERT_TRUE(c.count("users") && c.count("stdin") && c.count("stdout")) << GetParam();
  const int port = bed::free_port();
  const bool sends = c.at("stdin").find("${SENDER}") != std::string::npos;
  for (auto& [name, text] : c) text = expand_repeats(substitute(text, variables(port)));
  auto server = client_system::start_koru(c.at("users") + "\n");
  // The outside sender of the movie that the session inserts: it connects
  // once the upload listens and sends its bytes.
  std::thread sender;
  if (sends)
    sender = std::thread([port] {
      const int fd = bed::connect_from("127.0.0.1", port, 60s);
      if (fd < 0) return;
      bed::send_all(fd, bed::random_bytes(3 * 1048576 + 5, 12));
      ::close(fd);
    });

  // Two levels down, so that the archive gateway's reference file has a
  // place of its own.
  const std::string top = bed::make_temp_dir("session");
  const std::string cwd = top + "/run/here";
  std::filesystem::create_directories(cwd);
  if (c.count("reference file")) {
    std::filesystem::create_directories(top + "/AS_proxy");
    bed::write_file(top + "/AS_proxy/vaultgate_IOR", c.at("reference file") + "\n");
  }
  RunOptions options = client_system::client_options(c.at("stdin") + "\n");
  options.cwd = cwd;
  const std::vector<Piece> pieces = pieces_of(options.input);
  const client_bed::Run run =
      pieces.size() == 1 ? client_bed::run_client({"-n", server->name()}, options)
                         : run_in_pieces({"-n", server->name()}, options, pieces, *server);
  if (sender.joinable()) sender.join();

  EXPECT_EQ(run.status, c.count("status") ? std::stoi(c.at("status")) : 1);
  expect_text("standard output", c.at("stdout"), run.out);
  expect_text("standard error", c.count("stderr") ? c.at("stderr") + "\n" : "", run.err);
  EXPECT_EQ(server->stop(), 0) << server->process().err();
}

INSTANTIATE_TEST_SUITE_P(Transcripts, Session, ::testing::ValuesIn(case_files()), case_name);

struct StartCase {
  std::string what;
  std::vector<std::string> args;
  RunOptions options;
  int status;
  std::string out, err;  // "{...}" matches any text within a line
};

TEST(Startup, AgainstTheRealSystem) {
  const auto& g = client_system::gateways();
  auto server = client_system::start_koru("root:qJ:0:/\n", "koru_up");
  // One killed (its name stays bound to an object nobody serves), one
  // stopped (it unbinds its name on the way out).
  auto killed = client_system::start_koru("root:qJ:0:/\n", "koru_killed");
  killed->kill();
  auto stopped = client_system::start_koru("root:qJ:0:/\n", "koru_stopped");
  ASSERT_EQ(stopped->stop(), 0);

  const std::string dir = bed::make_temp_dir("nsfile");
  bed::write_file(dir + "/NS.ior", client_system::names().corbaloc() + "\n");
  bed::write_file(dir + "/dead.ior",
                  "corbaloc::127.0.0.1:" + std::to_string(bed::free_port()) + "/NameService\n");
  // NS_IOR_FILE names file; unset when file is empty.
  auto naming = [](const std::string& file, const std::string& cwd = "") {
    RunOptions o;
    o.set_ns_file = false;
    if (!file.empty()) o.env = {"NS_IOR_FILE=" + file};
    o.cwd = cwd;
    return o;
  };
  const RunOptions usual = client_system::client_options();
  const std::string prompt = kTrying + "\n/>";
  const std::string archive_context = g.archive.substr(0, g.archive.find('.'));
  const StartCase cases[] = {
      {"the server answers", {"-n", "koru_up"}, client_system::client_options("pwd\n"), 1,
       prompt + "Get current path failed. Reason: Context verification failed\n"
                "You are not logged in: log in first with \"login <user name>\"\n\n/>",
       ""},
      {"the last -n counts", {"-nkoru_stopped", "-nkoru_up"}, usual, 1, prompt, ""},
      {"usage", {"-x", "-n", "koru_up"}, usual, 2, "",
       "Usage: koru_client -n<NsName>\n  NsName:\t server name in Naming Service\n"
       "  -h, --help:\t this text\n"
       "Reads commands from standard input; type help for their list.\n"
       "Environment:\n"
       "{...}NS_IOR_FILE{...}\n"
       "{...}KORU_CLIENT_CALL_TIMEOUT{...}\n"
       "Broker options (-ORB...) are omniORB's.\n"},
      {"NS_IOR_FILE unset: ./NS.ior", {"-n", "koru_up"}, naming("", dir), 1,
       "NS_IOR_FILE variable not set. Trying the file ./NS.ior for the reference of Naming "
       "Service's root context.\n" + prompt,
       ""},
      {"no naming service answers", {"-n", "koru_up"}, naming(dir + "/dead.ior"),
       1, "Can't narrow to CosNaming::NamingContext! \nCORBA::TRANSIENT{...}\n", ""},
      {"a stopped server unbound its name", {"-n", "koru_stopped"}, usual, 1, "",
       "Resolving name in Naming Service failed!\n  Component   koru_stopped    is not bound\n"
       "  Reason: missing node\n"},
      {"below the server's object", {"-n", "koru_up.below"}, usual, 1, "",
       "Resolving name in Naming Service failed!\n  Component   koru_up    is not bound\n"
       "  Reason: not context\n"},
      {"the gateways' context", {"-n", archive_context}, usual, 1, "",
       "The object bound to " + archive_context + " is no user_interface!\n"},
      {"an archive gateway", {"-n", g.archive}, usual, 1, "",
       "The object bound to " + g.archive + " is no user_interface!\n"},
      {"a video-server gateway", {"-n", g.video}, usual, 1, "",
       "The object bound to " + g.video + " is no user_interface!\n"},
      {"a killed server", {"-n", "koru_killed"}, usual, 10,
       kTrying + "Can't check if main server exist! \nCORBA::TRANSIENT{...}\n"
                 "Server is not active. Exitting...\n",
       ""},
  };
  for (const StartCase& c : cases) {
    const client_bed::Run r = client_bed::run_client(c.args, c.options);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(first_mismatch(c.out, r.out), -1) << c.what << ": standard output\n" << r.out;
    EXPECT_EQ(first_mismatch(c.err, r.err), -1) << c.what << ": standard error\n" << r.err;
  }
  EXPECT_EQ(server->stop(), 0);
}

// A fifo the test types into, as a user would, and koru_client reading it.
struct TypedClient {
  explicit TypedClient(const std::string& name) {
    const std::string dir = bed::make_temp_dir("typed");
    const std::string fifo = dir + "/input";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bed::Process::Options p;
    p.input = fifo;
    p.new_session = true;
    p.cwd = dir;
    p.env = {"TZ=UTC", "NS_IOR_FILE=" + client_system::names().ior_file()};
    client = std::make_unique<bed::Process>(
        std::vector<std::string>{bed::program("koru_client"), "-n", name}, p);
    in = open(fifo.c_str(), O_WRONLY);
  }
  ~TypedClient() {
    if (in >= 0) close(in);
  }
  // Types text; answered() then waits for what it prints.
  void type(const std::string& text) {
    typed_at = client->out().size();
    ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  bool answered(const std::string& needle) {
    return bed::eventually(
        [&] { return client->out().find(needle, typed_at) != std::string::npos; }, 60s);
  }
  std::size_t typed_at = 0;
  std::unique_ptr<bed::Process> client;
  int in = -1;
};

// The client reads its commands from a pipe that the test writes as it
// goes, so that the server can be killed between two of them.
TEST(LostServer, EveryLaterCommandFailsAndTheLoopGoesOn) {
  auto server = client_system::start_koru("root:qJ:0:/\n", "koru_lost");
  const std::string kNoAnswer =
      "The server koru_lost does not answer; the next command looks for it again by its name\n";
  TypedClient typed("koru_lost");
  ASSERT_GE(typed.in, 0);
  bed::Process& client = *typed.client;

  typed.type("login root\nmkdir movies\ncd movies\n");
  ASSERT_TRUE(client.wait_out("\n/movies>")) << client.out();
  server->kill();
  typed.type("pwd\ndir\nmkdir more\nregister_VFS filegate v1 0\nhelp\n");
  ASSERT_TRUE(client.wait_out("help\n\n/movies>")) << client.out();
  typed.type("quit\n");
  EXPECT_EQ(client.wait(), 1);

  const std::string expected =
      kTrying +
      "\n/>You are now registered to Virtual File System\n"
      "Your session context is {...}\n"
      "Current path: /\n"
      "\n/>Directory created\n"
      "\n/>Current directory: /movies\n"
      "\n/movies>System exception during get_current_path: CORBA::{...}\n" + kNoAnswer +
      "\n/movies>Invoking list_contents\n"
      "System exception during list_contents:CORBA::{...}\n" + kNoAnswer +
      "\n/movies>System exception during create_dir: CORBA::{...}\n" + kNoAnswer +
      "\n/movies>System exception during register_VFS\nCORBA::{...}\n" + kNoAnswer +
      "\n/movies>\nHere's the list of available commands:\n";
  const std::string out = client.out();
  const std::string heading = "Here's the list of available commands:\n";
  const std::size_t help = out.find(heading);
  ASSERT_NE(help, std::string::npos) << out;
  expect_text("standard output", expected, out.substr(0, help + heading.size()));
  EXPECT_EQ(client.err(), "login" + kNoTerminal);
}


// koru_server stopped and started again under its name, in its home: the
// client's reference fails, the client finds the new server by the name,
// says the session is gone, and a log-in works again. A server killed (its
// name left bound to the dead object) and then started again likewise.
TEST(RestartedServer, IsFoundAgainByItsNameAndTheUserLogsInAgain) {
  auto server = client_system::start_koru("root:qJ:0:/\n", "koru_restart");
  TypedClient c("koru_restart");
  ASSERT_GE(c.in, 0);
  const std::string no_answer =
      "The server koru_restart does not answer; the next command looks for it again by its name\n";
  const std::string restarted = "The server koru_restart was restarted and your session is gone: "
                                "log in again with \"login <user name>\"\n";

  c.type("login root\nmkdir movies\ncd movies\n");
  ASSERT_TRUE(c.answered("\n/movies>")) << c.client->out();
  ASSERT_EQ(server->stop(), 0);  // by its pid, and waited for
  c.type("pwd\n");
  ASSERT_TRUE(c.answered(no_answer + "\n/movies>")) << c.client->out();
  ASSERT_TRUE(server->start({"TZ=UTC"})) << server->process().err();
  c.type("pwd\n");
  ASSERT_TRUE(c.answered(restarted + "\n/>")) << c.client->out();
  c.type("login root\ncd movies\n");
  ASSERT_TRUE(c.answered("Current directory: /movies\n\n/movies>")) << c.client->out();

  server->kill();
  c.type("dir\n");
  ASSERT_TRUE(c.answered(no_answer + "\n/movies>")) << c.client->out();
  ASSERT_TRUE(server->start({"TZ=UTC"})) << server->process().err();
  c.type("dir\nlogin root\nquit\n");
  EXPECT_EQ(c.client->wait(), 1);

  const std::string expected =
      kTrying +
      "\n/>You are now registered to Virtual File System\n"
      "Your session context is {...}\n"
      "Current path: /\n"
      "\n/>Directory created\n"
      "\n/>Current directory: /movies\n"
      "\n/movies>System exception during get_current_path: CORBA::{...}\n" + no_answer +
      "\n/movies>System exception during get_current_path: CORBA::TRANSIENT{...}\n" + restarted +
      "\n/>You are now registered to Virtual File System\n"
      "Your session context is {...}\n"
      "Current path: /\n"
      "\n/>Current directory: /movies\n"
      "\n/movies>Invoking list_contents\n"
      "System exception during list_contents:CORBA::{...}\n" + no_answer +
      "\n/movies>Invoking list_contents\n"
      "System exception during list_contents:CORBA::TRANSIENT{...}\n" + restarted +
      "\n/>You are now registered to Virtual File System\n"
      "Your session context is {...}\n"
      "Current path: /\n"
      "\n/>";
  expect_text("standard output", expected, c.client->out());
  EXPECT_EQ(server->stop(), 0);
}

}  // namespace
