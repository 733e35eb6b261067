// sessions_test.cpp -- what a session is worth against a stranger, end to
// end: guesses are answered at a bounded rate while a logged-in client
// keeps being served, sessions end after their idle limit, and a session
// works only from the host that logged in. koru_server listens on
// 127.0.0.1 and on 127.0.0.2, which stands for another host: calls to it
// leave from it (other_host.cpp).
#include "object_keys.h"
#include "server_client.h"

#include <stdlib.h>

#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Set before the broker starts. Calls of many threads share a few
// connections, as a guesser that wants many answers at once would have
// them; each address of the server gets connections of its own.
const bool kBrokerSet = setenv("ORBoneCallPerConnection", "0", 1) == 0 &&
                        setenv("ORBmaxGIOPConnectionPerServer", "4", 1) == 0;

using ms::outcome;
using Clock = std::chrono::steady_clock;

const char* const kUsers = "root:qJ:0:/\nann:qJ:3:/\n";
const std::string kRefused = "Context verification failed";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Sessions : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;     // through 127.0.0.1, as published
  user_interface_var other;  // the same object through 127.0.0.2

  void start(const std::string& conf) {
    bed::write_file(server.path("user_data_file"), kUsers);
    bed::write_file(server.path("main_server.conf"), conf);
    const int second_port = bed::free_port("127.0.0.2");
    ASSERT_TRUE(server.start({}, {"-ORBendPoint", "giop:tcp:127.0.0.2:" + std::to_string(second_port)}))
        << server.process().out() << server.process().err();
    ui = ms::narrow(server);
    CORBA::String_var ior = bed::orb()->object_to_string(ui.in());
    bed::IiopProfile p;
    ASSERT_TRUE(bed::iiop_profile(ior.in(), p));
    ASSERT_EQ(p.host, "127.0.0.1");
    CORBA::Object_var o =
        bed::orb()->string_to_object(bed::corbaloc_of("127.0.0.2", second_port, p.key).c_str());
    other = user_interface::_narrow(o.in());
  }
  void TearDown() override { server.stop(); }
};

std::string path_of(user_interface_ptr via, const session_context& s) {
  return outcome([&] { CORBA::String_var p = via->get_current_path(s); });
}

// Many threads on a few connections send numbers no one was given: they are
// answered no faster than the rate, the calls beyond the waiting room are
// turned away at once, and a logged-in client on a connection of its own
// goes on being served all along.
TEST_F(Sessions, GuessesAreHeldToTheRateWhileAValidClientIsServed) {
  start("session_refusal_rate 20\nsession_refusal_waiters 8\n");
  const session_context root = ms::login(other, "root", "");
  ASSERT_EQ(outcome([&] { other->create_dir(root, "/kept"); }), "ok");

  std::atomic<bool> stop{false};
  std::atomic<long> refused{0}, turned_away{0}, unexpected{0};
  std::vector<std::thread> guessers;
  const auto start_time = Clock::now();
  for (int k = 0; k < 24; ++k)
    guessers.emplace_back([&, k] {
      std::mt19937 numbers(k + 1);
      while (!stop) {
        session_context guess;
        guess.session_id = static_cast<CORBA::Long>(numbers() & 0x7fffffff);
        const std::string o = path_of(ui, guess);
        if (o == kRefused)
          ++refused;
        else if (o == "system exception TRANSIENT")
          ++turned_away;
        else
          ++unexpected;
      }
    });
  ASSERT_TRUE(bed::eventually([&] { return refused > 0; }));
  std::vector<std::string> served;
  for (int k = 0; k < 40; ++k)
    served.push_back(outcome([&] {
      CORBA::String_var p = other->change_dir(root, k % 2 ? "/kept" : "/");
    }));
  while (seconds_since(start_time) < 2.0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& t : guessers) t.join();
  const double elapsed = seconds_since(start_time);

  EXPECT_EQ(served, std::vector<std::string>(40, "ok"));
  EXPECT_EQ(unexpected, 0);
  // Unpaced, this machine answers thousands a second.
  EXPECT_LE(refused, static_cast<long>(20 * elapsed) + 2);
  EXPECT_GT(turned_away, 0);
  // The waiting ones were all answered: nothing is left parked.
  EXPECT_EQ(path_of(ui, session_context{1}), kRefused);
}

// A session unused for longer than session_idle_limit ends: its next call is
// refused, and a log-in gives a working one again. A session in use is kept.
TEST_F(Sessions, AnIdleSessionEndsAndAUsedOneIsKept) {
  start("session_idle_limit 2\n");
  const session_context idle = ms::login(ui, "ann", "");
  const session_context used = ms::login(ui, "ann", "");
  ASSERT_EQ(path_of(ui, idle), "ok");
  // Past the limit for the one, with the other in use all along.
  const auto start_time = Clock::now();
  while (seconds_since(start_time) < 3.5) {
    ASSERT_EQ(path_of(ui, used), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(path_of(ui, idle), kRefused);
  EXPECT_EQ(path_of(ui, used), "ok");
  EXPECT_EQ(path_of(ui, idle), kRefused);  // gone, not only late
  const session_context again = ms::login(ui, "ann", "");
  EXPECT_EQ(path_of(ui, again), "ok");
}

// A session works only from the host that logged in; used from another it
// is refused as an unknown one would be, and that use does not end it.
TEST_F(Sessions, ASessionWorksOnlyFromTheHostThatLoggedIn) {
  start("");
  const session_context here = ms::login(ui, "root", "");
  const session_context there = ms::login(other, "ann", "");
  EXPECT_EQ(path_of(other, here), kRefused);
  EXPECT_EQ(outcome([&] { other->create_dir(here, "/taken"); }), kRefused);
  EXPECT_EQ(path_of(ui, there), kRefused);
  EXPECT_EQ(path_of(ui, here), "ok");
  EXPECT_EQ(path_of(other, there), "ok");
  EXPECT_EQ(outcome([&] { ui->create_dir(here, "/made"); }), "ok");
}

}  // namespace
