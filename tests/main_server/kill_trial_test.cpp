// kill_trial_test.cpp -- koru_server stopped at random points of copies and
// removals (mostly kill -9, now and then SIGTERM) and started again: after
// each start every server holds exactly the files the catalogue lists, each
// with its movie's bytes. Two archives (the emulator and vsftpd) and a
// video server behind their gateways; every file on them was written by
// koru_server. In some rounds one gateway stops answering while the
// removals run, so that their deletions fail and stay owed: it is stopped
// (SIGSTOP) and goes on again, or it ends and is started again under its
// name, before or after the stop. In others the server is killed while a
// copy out of the video server waits for its archive with its source's
// session open: the next start ends that session.
#include "cm_sessions.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

constexpr int kRounds = 30;

struct KillTrial : ms::SystemTest {
  // While it exists, the emulator holds back the end of its transfers.
  std::string hold = bed::make_temp_dir("hold") + "/hold";
  // The archive emulator and a standard FTP server, on two hosts.
  bed::FtpArchive arch1{[this] {
    bed::FtpArchive::Options o;
    o.hold_completion = hold;
    return o;
  }()};
  bed::Vsftpd arch2{"127.0.0.2"};
  bed::Vaultgate vault1{names, bed::Vaultgate::server_of(arch1), "vault1"};
  bed::Vaultgate vault2{names, bed::Vaultgate::server_of(arch2), "vault2"};
  bed::ContentManager cm;
  bed::Filegate video{names};
  std::map<std::string, std::string> bytes;  // the movies made, by name
  int made = 0;

  void SetUp() override {
    // A deletion on a stopped gateway waits for the call time-out; short
    // retries, so that some of them run before the stop.
    server_env = {"KORU_CALL_TIMEOUT=5", "KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=3"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_AS(root, "vault1", "A1");
    ui->register_AS(root, "vault2", "A2");
    ui->register_VFS(root, "filegate", "V1", 0);
  }

  // The copies of movie m the catalogue lists, "server file".
  std::set<std::string> copies_of(const std::string& m) {
    std::set<std::string> out;
    try {
      movie_data_var d = ui->get_movie_info(root, ("/" + m).c_str());
      for (const auto* list : {&d->present_AS, &d->present_VFS})
        for (CORBA::ULong k = 0; k < list->length(); ++k)
          out.insert(std::string((*list)[k].server_name.in()) + " " + (*list)[k].file_name.in());
    } catch (const no_info_available&) {
    }
    return out;
  }
  bool has_copy_on(const std::string& m, const std::string& server_name) {
    for (const auto& c : copies_of(m))
      if (c.rfind(server_name + " ", 0) == 0) return true;
    return false;
  }
  bool settled(const std::string& m) {
    movie_data_var d = ui->get_movie_info(root, ("/" + m).c_str());
    return !(d->movie_stat & MOVIE_CREATING) && !(d->movie_stat & MOVIE_BUSY);
  }

  // A new movie uploaded into V1, whose copy into A1 follows.
  void insert_one() {
    const std::string m = "m" + std::to_string(made++);
    bytes[m] = bed::random_bytes(700000 + 1000 * static_cast<std::size_t>(made), made);
    insert(root, "/" + m, bytes[m]);
    ASSERT_TRUE(bed::eventually([&] { return copies_of(m).size() == 2 && settled(m); }, 60s))
        << server.process().out();
  }

  // The files on the three servers, "server file" with their bytes.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> out;
    for (const auto& [name, dir] : {std::pair<std::string, std::string>{"A1", arch1.root()},
                                    {"A2", arch2.root()}})
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) out[name + " " + e.path().filename().string()] = ms::file_of(e.path());
    for (const auto& t : cm.at("127.0.0.1").titles()) out["V1 " + t] = cm.at("127.0.0.1").title(t);
    return out;
  }

  // The stored name of m's copy on that server, or "" when it has none.
  std::string stored_name(const std::string& m, const std::string& server_name) {
    for (const auto& c : copies_of(m))
      if (c.rfind(server_name + " ", 0) == 0) return c.substr(server_name.size() + 1);
    return "";
  }

  // A copy of a movie out of V1 into A1 (its copy there removed first),
  // whose store the archive holds back: true once the copy waits for it,
  // with its source's session open (then handle is that session's). False
  // when no movie has a copy on V1.
  bool copy_out_of_video_waiting(std::string& handle) {
    std::string m;
    for (const auto& [name, b] : bytes)
      if (has_copy_on(name, "V1") && settled(name)) m = name;
    if (m.empty()) return false;
    const std::string path = "/" + m, source = stored_name(m, "V1");
    if (has_copy_on(m, "A1")) outcome([&] { ui->remove_file_from(root, path.c_str(), "A1"); });
    if (!bed::eventually([&] { return !has_copy_on(m, "A1"); }, 30s)) return false;
    const std::size_t before = arch1.commands().size();
    bed::write_file(hold, "");
    if (outcome([&] { ui->copy_file(root, path.c_str(), "V1", "A1"); }) != "ok") return false;
    const std::string target = stored_name(m, "A1");
    const bool waiting = bed::eventually([&] {
      const auto commands = arch1.commands();
      for (std::size_t k = before; k < commands.size(); ++k)
        if (commands[k] == "STOR " + target) return true;
      return false;
    }, 30s);
    const auto opened = ms::opened_sessions(cm.log(), source);
    if (!waiting || opened.empty()) return false;
    handle = opened.back();
    return true;
  }

  // The transfers the gateways began for the stopped server have ended.
  static bool transfers_ended(bed::Vaultgate& gate) {
    return bed::eventually([&] {
      const std::string out = gate.process().out();
      return ms::count(out, "() thread start") == ms::count(out, "() thread end");
    }, 30s);
  }

  // Every listed copy is on its server with its movie's bytes, and nothing
  // else is there, once the start has carried out what the stop left (it
  // does so after it has bound its name).
  void expect_servers_match(int round) {
    std::set<std::string> extra, missing, wrong;
    auto compare = [&] {
      std::map<std::string, std::string> listed;
      for (const auto& [m, b] : bytes)
        for (const auto& copy : copies_of(m)) listed[copy] = b;
      const auto present = stored();
      extra.clear();
      missing.clear();
      wrong.clear();
      for (const auto& [f, b] : present)
        if (!listed.count(f)) extra.insert(f);
      for (const auto& [f, b] : listed) {
        auto it = present.find(f);
        if (it == present.end())
          missing.insert(f);
        else if (it->second != b)
          wrong.insert(f);
      }
      return extra.empty() && missing.empty() && wrong.empty();
    };
    bed::eventually(compare, std::chrono::seconds(30));
    EXPECT_EQ(extra, std::set<std::string>{}) << "round " << round << ": files nothing lists\n"
                                              << server.process().out();
    EXPECT_EQ(missing, std::set<std::string>{}) << "round " << round << ": listed, not there";
    EXPECT_EQ(wrong, std::set<std::string>{}) << "round " << round << ": not the movie's bytes";
  }
};

TEST_F(KillTrial, EveryServerHoldsWhatItsCatalogueListsAfterEachStop) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> servers = {"A1", "A2", "V1"};
  std::size_t finished = 0;  // pieces of earlier work the starts finished
  std::size_t failed = 0;    // deletions whose server did not take them
  std::size_t found = 0;     // gateways found again under their names
  int held = 0;              // stops during a copy out of the video server
  for (int k = 0; k < 3; ++k) insert_one();
  if (HasFatalFailure()) return;
  for (int round = 0; round < kRounds; ++round) {
    while (bytes.size() < 3) {
      insert_one();
      if (HasFatalFailure()) return;
    }
    // Now and then a gateway stops answering for the removals of this round:
    // stopped, or ended to be started again under its name.
    std::function<void()> go_on;  // set while it is down
    std::string stopped_server;
    if (pick(3) == 0) {
      // One that holds copies, so that there is something to remove.
      std::vector<int> holding;
      for (int k = 0; k < 3; ++k)
        for (const auto& [m, b] : bytes)
          if (has_copy_on(m, servers[static_cast<std::size_t>(k)])) {
            holding.push_back(k);
            break;
          }
      if (!holding.empty()) {
        const int which = holding[static_cast<std::size_t>(pick(static_cast<int>(holding.size())))];
        stopped_server = servers[static_cast<std::size_t>(which)];
        bed::Process& p = which == 0 ? vault1.process() : which == 1 ? vault2.process() : video.process();
        if (pick(2)) {
          p.signal(SIGSTOP);
          go_on = [&p] { p.signal(SIGCONT); };
        } else {
          p.stop();
          go_on = [this, which] {
            if (which == 0) vault1.restart();
            if (which == 1) vault2.restart();
            if (which == 2) video.restart();
          };
        }
      }
    }
    const bool stopped = static_cast<bool>(go_on);
    // Now and then (and in the first round) the stop comes while a copy out
    // of the video server waits for its archive.
    std::string held_session;
    if (!stopped && (round == 0 || pick(5) == 0)) {
      ASSERT_TRUE(copy_out_of_video_waiting(held_session) || round > 0)
          << "round " << round << "\n" << server.process().out();
    }
    // A few operations on the movies as they stand; their copies run on.
    for (int ops = held_session.empty() ? 1 + pick(3) : 0; ops > 0; --ops) {
      // With a gateway stopped, the movies with a copy behind it.
      std::vector<std::string> candidates;
      for (const auto& [m, b] : bytes)
        if (!stopped || has_copy_on(m, stopped_server)) candidates.push_back(m);
      if (candidates.empty()) break;
      const std::string m = candidates[static_cast<std::size_t>(pick(static_cast<int>(candidates.size())))];
      const std::string path = "/" + m;
      std::set<std::string> on;
      for (const auto& c : copies_of(m)) on.insert(c.substr(0, c.find(' ')));
      const std::string from = stopped ? stopped_server : servers[static_cast<std::size_t>(pick(3))];
      const std::string to = servers[static_cast<std::size_t>(pick(3))];
      const int what = stopped ? 6 + pick(3) : pick(10);
      if (what < 4 && on.count(from) && !on.count(to) && !(from == "V1" && to == "V1"))
        outcome([&] { ui->copy_file(root, path.c_str(), from.c_str(), to.c_str()); });
      else if (what < 6 && on.count(from) && !on.count(to) && from != to)
        outcome([&] { ui->transfer_file(root, path.c_str(), from.c_str(), to.c_str()); });
      else if (what < 8 && on.count(from))
        outcome([&] { ui->remove_file_from(root, path.c_str(), from.c_str()); });
      else if (what == 8 && bytes.size() > 3 && outcome([&] { ui->remove_movie(root, path.c_str()); }) == "ok")
        bytes.erase(m);
    }
    // The gateway goes on before the stop (its deletions' retries may then
    // reach it) or only once the server has stopped.
    if (go_on && pick(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pick(2500)));
      go_on();
      go_on = nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(300)));
    if (pick(6) == 0 && held_session.empty()) {
      server.process().stop(SIGTERM);
    } else {
      server.kill();
    }
    if (go_on) go_on();
    std::remove(hold.c_str());
    failed += ms::count(server.process().out(), ": it stays owed");
    found += ms::count(server.process().out(), "Found the gateway ");
    ASSERT_TRUE(transfers_ended(vault1));
    ASSERT_TRUE(transfers_ended(vault2));
    start();
    if (HasFatalFailure()) return;
    finished += ms::count(server.process().out(), "\nRemoving ");
    expect_servers_match(round);
    if (!held_session.empty()) {
      ++held;
      EXPECT_TRUE(bed::eventually([&] {
        const auto open = ms::open_handles(cm.host());
        return open && std::find(open->begin(), open->end(), held_session) == open->end();
      }, 30s)) << "round " << round << ": the killed copy's source session is open\n"
               << server.process().out() << cm.log();
    }
    if (HasFailure()) return;
  }
  std::printf("%d stops, %d of them during a copy out of the video server; %zu deletions "
              "failed and stayed owed; %zu calls found a gateway started again under its "
              "name; the starts after the stops finished %zu pieces of remote work\n",
              kRounds, held, failed, found, finished);
}

}  // namespace
