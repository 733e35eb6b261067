// logins_test.cpp -- many log-ins at once from one host, end to end, with
// the demo's SHA-512 password hashes: a host with many users (a front end,
// a shared login host) logs them all in, each on a connection of its own;
// those beyond the host's places wait their turn to be looked at, whether
// or not another host floods wrong passwords meanwhile. koru_server
// listens on 127.0.0.1 and on 127.0.0.2, which stands for another host:
// calls to it leave from it (other_host.cpp).
#include "ftp_password.h"
#include "object_keys.h"
#include "server_client.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Set before the broker starts: a connection for each call at once, as
// many clients of one host would have them.
const bool kBrokerSet = setenv("ORBoneCallPerConnection", "1", 1) == 0 &&
                        setenv("ORBmaxGIOPConnectionPerServer", "160", 1) == 0;

using ms::outcome;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 100;

struct Logins : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;     // through 127.0.0.1, as published
  user_interface_var other;  // the same object through 127.0.0.2
  const std::string right = "the right one";

  void start(const std::string& conf) {
    bed::write_file(server.path("user_data_file"),
                    "root:" + bed::sha512_hash(right) + ":0:/\nmany:" + bed::sha512_hash(right) +
                        ":5:/\n");
    bed::write_file(server.path("main_server.conf"), conf);
    const int second_port = bed::free_port("127.0.0.2");
    ASSERT_TRUE(server.start(
        {}, {"-ORBendPoint", "giop:tcp:127.0.0.2:" + std::to_string(second_port)}))
        << server.process().out() << server.process().err();
    ui = ms::narrow(server);
    CORBA::String_var ior = bed::orb()->object_to_string(ui.in());
    bed::IiopProfile published;
    ASSERT_TRUE(bed::iiop_profile(ior.in(), published));
    CORBA::Object_var o = bed::orb()->string_to_object(
        bed::corbaloc_of("127.0.0.2", second_port, published.key).c_str());
    other = user_interface::_narrow(o.in());
    // Generous: a loaded machine may take long to hash a hundred passwords.
    omniORB::setClientCallTimeout(ui.in(), 120000);
    omniORB::setClientCallTimeout(other.in(), 120000);
  }
  void TearDown() override { server.stop(); }
};

// Each outcome and how many had it.
std::map<std::string, int> tally(const std::vector<std::string>& outcomes) {
  std::map<std::string, int> t;
  for (const std::string& o : outcomes) ++t[o];
  return t;
}

// kClients threads, each with a connection of its own made beforehand, log
// in at the same moment with the right password; then each uses its
// session. The outcomes, the log-in's and the session's, one a client.
std::vector<std::string> log_in_at_once(user_interface_ptr ui, const std::string& password) {
  std::vector<std::string> outcomes(kClients);
  std::mutex m;
  std::condition_variable go;
  int ready = 0;
  bool started = false;
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k)
    clients.emplace_back([&, k] {
      ui->_non_existent();  // its connection, opened before the log-ins
      {
        std::unique_lock<std::mutex> hold(m);
        ++ready;
        go.notify_all();
        go.wait(hold, [&] { return started; });
      }
      session_context s{};
      outcomes[k] = outcome([&] { s = ms::login(ui, "many", password); });
      if (outcomes[k] == "ok")
        outcomes[k] = outcome([&] { CORBA::String_var p = ui->get_current_path(s); });
    });
  {
    std::unique_lock<std::mutex> hold(m);
    go.wait(hold, [&] { return ready == kClients; });
    started = true;
  }
  go.notify_all();
  for (auto& t : clients) t.join();
  return outcomes;
}

// A hundred log-ins at once from one host with the right password are all
// let in, more than the host's places: alone, and while another host's 8
// threads guess root's password as fast as they are answered (their wrong
// answers still paced).
TEST_F(Logins, AHundredAtOnceFromOneHostAreAllLetIn) {
  constexpr int kRate = 5;
  start("login_refusal_rate " + std::to_string(kRate) + "\n");
  struct Case {
    const char* while_;
    int guessers;
  } cases[] = {{"alone", 0}, {"while another host guesses root's password", 8}};
  for (const Case& c : cases) {
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, unexpected{0};
    std::vector<std::thread> guessers;
    const auto start_time = Clock::now();
    for (int k = 0; k < c.guessers; ++k)
      guessers.emplace_back([&, k] {
        for (long n = 0; !stop; ++n) {
          const std::string guess = "guess " + std::to_string(k) + "." + std::to_string(n);
          const std::string o = outcome([&] { ms::login(other, "root", guess); });
          if (o == "User password incorrect")
            ++refused;
          else
            ++unexpected;
        }
      });
    if (c.guessers > 0) {
      ASSERT_TRUE(bed::eventually([&] { return refused > 0; })) << c.while_;
    }

    const std::vector<std::string> outcomes = log_in_at_once(ui, right);
    stop = true;
    for (auto& t : guessers) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_time).count();
    const std::map<std::string, int> seen = tally(outcomes);
    for (const auto& [o, n] : seen) std::cout << c.while_ << ": " << n << " " << o << std::endl;

    EXPECT_EQ(seen, (std::map<std::string, int>{{"ok", kClients}})) << c.while_;
    EXPECT_EQ(unexpected, 0) << c.while_;
    EXPECT_LE(refused, static_cast<long>(kRate * elapsed) + 2) << c.while_;
  }
}

}  // namespace
