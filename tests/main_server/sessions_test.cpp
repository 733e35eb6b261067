// sessions_test.cpp -- what a session is worth against a stranger, end to
// end: guesses are answered at a bounded rate while a logged-in client
// keeps being served, a stranger's flood holds up no other host's answer,
// sessions end after their idle limit and are then told so at once, and a
// session works only from the host that logged in, in whichever address
// form that host reaches the server. koru_server listens on 127.0.0.1 and
// on 127.0.0.2, which stands for another host: calls to it leave from it
// (other_host.cpp).
#include "guess_flood.h"
#include "object_keys.h"
#include "passwd.h"
#include "server_client.h"

#include <stdlib.h>

#include <atomic>
#include <iostream>
#include <memory>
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

  bed::IiopProfile published;  // the first address and the object key

  // Endpoints beyond the two, as -ORBendPoint arguments.
  void start(const std::string& conf, const std::vector<std::string>& endpoints = {}) {
    bed::write_file(server.path("user_data_file"), kUsers);
    bed::write_file(server.path("main_server.conf"), conf);
    const int second_port = bed::free_port("127.0.0.2");
    std::vector<std::string> args{"-ORBendPoint", "giop:tcp:127.0.0.2:" + std::to_string(second_port)};
    for (const std::string& e : endpoints) args.insert(args.end(), {"-ORBendPoint", e});
    ASSERT_TRUE(server.start({}, args)) << server.process().out() << server.process().err();
    ui = ms::narrow(server);
    CORBA::String_var ior = bed::orb()->object_to_string(ui.in());
    ASSERT_TRUE(bed::iiop_profile(ior.in(), published));
    ASSERT_EQ(published.host, "127.0.0.1");
    other = at("127.0.0.2", second_port);
  }
  // The server's object at another of its addresses.
  user_interface_ptr at(const std::string& host, int port) {
    CORBA::Object_var o =
        bed::orb()->string_to_object(bed::corbaloc_of(host, port, published.key).c_str());
    return user_interface::_narrow(o.in());
  }
  void TearDown() override { server.stop(); }
};

std::string path_of(user_interface_ptr via, const session_context& s) {
  return outcome([&] { CORBA::String_var p = via->get_current_path(s); });
}

// A log-in beside a flood: its outcome, so that a test that gives up says
// what it waited for (a broker exception would say nothing).
std::string log_in(user_interface_ptr via, const std::string& user, session_context& s) {
  return outcome([&] { s = ms::login(via, user, ""); });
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

// One host's 8 threads guess root's password, then user names, as fast as
// they are answered. The wrong ones are answered no faster than
// login_refusal_rate, and those beyond the host's places wait for one
// before the name or password is looked at. Meanwhile root logs in
// from another host with the right password and is served, a wrong
// password from there is answered at that host's turn, and no password
// reaches the trace. Once the flood ends, its host logs in again.
TEST_F(Sessions, WrongPasswordsAreHeldToTheRateWhileAnotherHostLogsIn) {
  constexpr int kRate = 5;
  // Places for half the threads: the others wait in the host's queue.
  start("login_refusal_rate " + std::to_string(kRate) + "\nlogin_refusal_waiters 4\n");
  const std::string right = "the right one";
  const auto hash = passwd::make_hash(right);
  ASSERT_TRUE(hash);
  bed::write_file(server.path("user_data_file"), "root:" + *hash + ":0:/\nann:qJ:3:/\n");
  // Generous: the answers not held up by the flood come at once or within
  // a turn or two, but a slow machine may take long to serve them.
  omniORB::setClientCallTimeout(other.in(), 60000);

  struct Case {
    const char* guessed;
    bool names;  // else root's password
    const char* refusal;
  } cases[] = {
      {"root's password", false, "User password incorrect"},
      {"user names", true, "Can't find data for this user!"},
  };
  for (const Case& c : cases) {
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, turned_away{0}, unexpected{0};
    std::vector<std::thread> guessers;
    const auto start_time = Clock::now();
    for (int k = 0; k < 8; ++k)
      guessers.emplace_back([&, k] {
        for (long n = 0; !stop; ++n) {
          const std::string guess = "guess " + std::to_string(k) + "." + std::to_string(n);
          const std::string o =
              outcome([&] { ms::login(ui, c.names ? guess : "root", guess); });
          if (o == c.refusal)
            ++refused;
          else if (o == "system exception TRANSIENT")
            ++turned_away;
          else
            ++unexpected;
        }
      });
    ASSERT_TRUE(bed::eventually([&] { return refused > 0; })) << c.guessed;

    std::vector<std::string> elsewhere;
    for (int k = 0; k < 3; ++k)
      elsewhere.push_back(outcome([&] {
        const session_context s = ms::login(other, "root", right);
        CORBA::String_var p = other->change_dir(s, "/");
      }));
    const std::string wrong_elsewhere = outcome([&] { ms::login(other, "root", "not it"); });
    while (seconds_since(start_time) < 1.5)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (auto& t : guessers) t.join();
    const double elapsed = seconds_since(start_time);
    std::cout << c.guessed << ": " << refused << " refused, " << turned_away
              << " turned away at once, in " << elapsed << " s" << std::endl;

    EXPECT_EQ(elsewhere, std::vector<std::string>(3, "ok")) << c.guessed;
    EXPECT_EQ(wrong_elsewhere, "User password incorrect") << c.guessed;
    EXPECT_EQ(unexpected, 0) << c.guessed;
    // Unpaced, the 8 threads get hundreds of answers a second. The other
    // host's wrong password took a turn too.
    EXPECT_LE(refused, static_cast<long>(kRate * elapsed) + 2) << c.guessed;
    EXPECT_EQ(outcome([&] { ms::login(ui, "root", right); }), "ok") << c.guessed;
  }
  const std::string out = server.process().out() + server.process().err();
  for (const std::string& secret : {right, std::string("guess 0."), std::string("not it")})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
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

// While the room of waiting refusals is full, a client whose session went
// stale (a restart, say) is turned away on its connection. It logs in again
// over that very connection and its new session is served at once, whether
// the flood comes from its own host or from four other hosts while its own
// floods nothing (the room of all hosts is full). A call that checks no
// session is never turned away, not even on a connection turned away before.
TEST_F(Sessions, ALogInLetsItsConnectionInAgainWhileTheRoomIsFull) {
  start("session_refusal_waiters 4\nsession_refusal_waiters_total 16\n");
  const session_context stale{0x1234567};  // no session of this run has it
  struct Case {
    const char* flood;
    std::vector<std::string> from;
    const char* made;
  } cases[] = {
      {"from the client's host", {"127.0.0.1"}, "/one"},
      {"from four other hosts", {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}, "/two"},
  };
  for (const Case& c : cases) {
    // Six connections from each host, of which four wait and two are
    // turned away; each refusal is followed by a guess on its connection
    // and on those turned away, so the room stays full.
    std::vector<std::unique_ptr<bed::GuessFlood>> floods;
    for (const std::string& host : c.from)
      floods.push_back(std::make_unique<bed::GuessFlood>(
          "127.0.0.1", published.port, published.key, 6, bed::GuessFlood::keep_full, host));
    // Once the room is full. A refused turn frees a place until its guesser
    // asks again; a call that meets that moment waits its turn instead and
    // is refused, and asks again only once every flood has been refused
    // since, so that the place it took is taken again.
    const auto refusals = [&] {
      std::vector<long> n;
      for (const auto& f : floods) n.push_back(f->counts().refused);
      return n;
    };
    const auto turned_away = [&] {
      if (path_of(ui, stale) == "system exception TRANSIENT") return true;
      const std::vector<long> then = refusals();
      bed::eventually([&] {
        const std::vector<long> now = refusals();
        for (std::size_t k = 0; k < now.size(); ++k)
          if (now[k] <= then[k]) return false;
        return true;
      }, std::chrono::seconds(30));
      return false;
    };
    ASSERT_TRUE(bed::eventually(turned_away, std::chrono::seconds(60))) << c.flood;
    EXPECT_EQ(outcome([&] { ui->play_movie(stale, "/m"); }), "ok") << c.flood;
    EXPECT_EQ(outcome([&] { ui->play_movie_from(stale, "/m", "V1"); }), "ok") << c.flood;

    session_context fresh{};
    std::string states;
    for (const auto& f : floods) states += "\n  " + f->state();
    ASSERT_EQ(log_in(ui, "root", fresh), "ok") << "root's log-in, the flood " << c.flood << states;
    EXPECT_EQ(path_of(ui, fresh), "ok") << c.flood;
    EXPECT_EQ(outcome([&] { ui->create_dir(fresh, c.made); }), "ok") << c.flood;
    EXPECT_EQ(outcome([&] { CORBA::String_var p = ui->change_dir(fresh, c.made); }), "ok")
        << c.flood;
    for (const auto& f : floods) EXPECT_EQ(f->counts().other, 0) << c.flood;
  }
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

// A stranger holds thousands of connections from 127.0.0.1, one guess on
// each, and guesses again as soon as one is answered. Meanwhile every other
// caller is answered as if there were no flood: another host's unknown
// number (a session from before a restart) waits for its host's turn only,
// a session that ended unused is told so at once from its own host (the
// flooding one too), and a live session of the flooding host is served on
// its connection.
TEST_F(Sessions, AStrangersFloodHoldsUpNoOtherCallersAnswer) {
  constexpr int kConnections = 2500;
  ASSERT_GE(bed::raise_file_limit(kConnections + 500), kConnections + 100);
  // An idle limit well beyond the time a slow machine takes to answer a
  // call beside the flood: the live session is used again within it, and
  // the ended ones are asked within the limit that follows.
  constexpr int kIdleLimit = 20;
  // The server inherits the file limit.
  start("session_idle_limit " + std::to_string(kIdleLimit) + "\n");
  // Generous: an answer not held up by the flood comes within a turn or two,
  // but a slow machine may take long to serve it beside the flood's threads.
  omniORB::setClientCallTimeout(other.in(), 60000);
  omniORB::setClientCallTimeout(ui.in(), 60000);

  // The test's own connections are made before the flood's: a new one
  // would wait behind the thousands the server has still to take in, one
  // at a time, while those it has taken in keep it busy (more than a minute
  // under ThreadSanitizer on four busy cores, past the call time-out).
  for (user_interface_ptr via : {ui.in(), other.in()})
    ASSERT_EQ(outcome([&] { via->_non_existent(); }), "ok");
  const auto flood_start = Clock::now();
  bed::GuessFlood flood("127.0.0.1", published.port, published.key, kConnections,
                        bed::GuessFlood::after_any);
  ASSERT_EQ(flood.connections(), kConnections);
  const auto raised = std::chrono::seconds(120);
  ASSERT_TRUE(bed::eventually([&] { return flood.counts().refused >= 2; }, raised))
      << "the flood was not refused twice " << raised.count() << " s after it began: "
      << flood.state();
  std::cout << "the flood up in " << seconds_since(flood_start) << " s: " << flood.state()
            << std::endl;
  // Logged in once the flood is up, so that however long a slow machine
  // took to raise it, the live session is used again within its limit.
  session_context ended_here{}, ended_there{}, live_here{};
  ASSERT_EQ(log_in(ui, "ann", ended_here), "ok") << "from the flooding host; " << flood.state();
  ASSERT_EQ(log_in(other, "ann", ended_there), "ok") << "from another host; " << flood.state();
  ASSERT_EQ(log_in(ui, "root", live_here), "ok") << "from the flooding host; " << flood.state();
  const auto logged_in = Clock::now();
  // Past the idle limit of the two left unused, which are remembered for
  // one more limit; the live one is served on its connection all along.
  while (seconds_since(logged_in) < kIdleLimit + 0.5) {
    ASSERT_EQ(path_of(ui, live_here), "ok") << flood.state();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const auto before = flood.counts();
  const auto window = Clock::now();
  // All at once, each on a thread of its own, while the ended ones are
  // remembered however slowly the machine answers each.
  struct Case {
    const char* caller;
    user_interface_ptr via;
    long number;
    std::string outcome;
    double seconds;
  } cases[] = {
      {"the flooding host, its session that ended unused", ui.in(), ended_here.session_id, "", 0},
      {"another host, its session that ended unused", other.in(), ended_there.session_id, "", 0},
      {"another host, a number from before a restart", other.in(), 0x1234567, "", 0},
  };
  std::vector<std::thread> askers;
  for (Case& c : cases)
    askers.emplace_back([&c] {
      const auto asked = Clock::now();
      c.outcome = path_of(c.via, session_context{static_cast<CORBA::Long>(c.number)});
      c.seconds = seconds_since(asked);
    });
  for (auto& t : askers) t.join();
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome, kRefused) << c.caller;
    std::cout << "answered in " << c.seconds << " s: " << c.caller << std::endl;
  }
  const double elapsed = seconds_since(window);
  const auto after = flood.counts();
  std::cout << "the flood meanwhile: " << after.refused - before.refused << " refused, "
            << after.turned_away - before.turned_away << " turned away at once, in " << elapsed
            << " s" << std::endl;
  EXPECT_EQ(after.other, 0);
  // The stranger's own guesses were paced all along: none of these answers
  // can have been given before the flood began.
  EXPECT_LE(after.refused, static_cast<long>(20 * seconds_since(flood_start)) + 1);
}

// A session is bound to its host, not to the form of its address: a
// client reaches the server through its IPv4 endpoint, through an IPv6
// socket that sees it as ::ffff:127.0.0.1, or through ::1, and its session
// works through each. 127.0.0.2 stays another host.
TEST_F(Sessions, AHostIsOneHostInEachOfItsAddressForms) {
  const int mapped_port = bed::free_port(), v6_port = bed::free_port();
  start("", {"giop:tcp:[::ffff:127.0.0.1]:" + std::to_string(mapped_port),
             "giop:tcp:[::1]:" + std::to_string(v6_port)});
  user_interface_var mapped = at("127.0.0.1", mapped_port);
  user_interface_var v6 = at("[::1]", v6_port);
  struct Way {
    const char* name;
    user_interface_ptr via;
  } ways[] = {{"IPv4", ui.in()}, {"IPv4-mapped", mapped.in()}, {"::1", v6.in()}};
  for (const Way& from : ways) {
    const session_context s = ms::login(from.via, "ann", "");
    for (const Way& to : ways)
      EXPECT_EQ(path_of(to.via, s), "ok") << "logged in through " << from.name << ", used through "
                                          << to.name;
    EXPECT_EQ(path_of(other, s), kRefused) << "logged in through " << from.name;
  }
}

}  // namespace
