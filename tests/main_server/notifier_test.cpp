// notifier_test.cpp -- the monitor's address: a host that cannot be found at
// start is looked for again later, silently, in a thread of the notifier's
// own, so that senders never wait for a lookup; in this process with a
// scripted lookup, and koru_server end to end with a host that appears in
// the name table while it runs.
#include "../requests/udp_listener.h"
#include "catalogue.h"
#include "notifier.h"
#include "save_frame.h"
#include "server_client.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A lookup that finds nothing until told to, and can be held up.
struct ScriptedLookup {
  std::atomic<int> calls{0};
  std::atomic<bool> found{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;           // guarded by mutex
  std::thread::id caller;      // the thread of the last call, guarded by mutex
  sockaddr_in where{};

  MonitorAddress::Resolver resolver() {
    return [this](const std::string&, int port) -> std::optional<sockaddr_in> {
      std::unique_lock<std::mutex> g(mutex);
      caller = std::this_thread::get_id();
      ++calls;
      cv.wait(g, [this] { return !hold; });
      if (!found) return std::nullopt;
      sockaddr_in a = where;
      a.sin_port = htons(static_cast<uint16_t>(port));
      return a;
    };
  }
  std::thread::id last_caller() {
    std::lock_guard<std::mutex> g(mutex);
    return caller;
  }
  void set_hold(bool h) {
    {
      std::lock_guard<std::mutex> g(mutex);
      hold = h;
    }
    cv.notify_all();
  }
};

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(MonitorAddress, AHostNotFoundAtStartIsLookedForAgainSilently) {
  bed::UdpListener monitor;
  ScriptedLookup lookup;
  lookup.where = bed::ipv4("127.0.0.1", 0);
  const std::string port = std::to_string(monitor.port());

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    udpSend notifier("monitor.example", monitor.port(), lookup.resolver(), 10ms);
    notifier.end("lost");  // nowhere to send it yet: dropped
    ASSERT_TRUE(bed::eventually([&] { return lookup.calls >= 4; }));
    EXPECT_NE(lookup.last_caller(), std::this_thread::get_id()) << "retried in the notifier's thread";
    lookup.found = true;
    const int before = lookup.calls;
    ASSERT_TRUE(bed::eventually([&] {
      notifier.end("movie");
      return lookup.calls > before && !monitor.collect(100, 50).empty();
    }));
    const int after = lookup.calls;
    notifier.end("again");
    EXPECT_EQ(monitor.until(dgram("again", 5, "")).back(), dgram("again", 5, ""));
    EXPECT_EQ(lookup.calls, after) << "found once, never looked for again";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "KORU_UDP_HOST monitor.example cannot be resolved: no notifications are sent until it "
            "can be\n");
  EXPECT_EQ(err.find("lost"), std::string::npos);
}

TEST(MonitorAddress, ALookupThatHangsHoldsUpNoSender) {
  ScriptedLookup lookup;
  {
    udpSend notifier("monitor.example", 9, lookup.resolver(), 1ms);
    lookup.set_hold(true);
    ASSERT_TRUE(bed::eventually([&] { return lookup.calls >= 2; }));  // a retry is held up
    auto sent = std::async(std::launch::async, [&] {
      for (int k = 0; k < 100; ++k) notifier.priority("movie", 0.5f);
    });
    EXPECT_EQ(sent.wait_for(10s), std::future_status::ready);
    lookup.set_hold(false);
  }
}

TEST(MonitorAddress, AFoundHostIsNeverLookedForAgain) {
  ScriptedLookup lookup;
  lookup.found = true;
  testing::internal::CaptureStdout();
  {
    udpSend notifier("127.0.0.1", 9, lookup.resolver(), 1ms);
    notifier.end("m");
    notifier.end("m");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lookup.calls, 1);
}

// koru_server with KORU_UDP_HOST a name that the name table lacks at start
// and holds a little later. The name table is this namespace's own.
TEST(Notifier, AMonitorHostThatAppearsLaterGetsTheDatagrams) {
  if (!bed::in_private_netns()) GTEST_SKIP() << "needs a private mount namespace for /etc/hosts";
  const std::string dir = bed::make_temp_dir("hosts");
  const std::string hosts = dir + "/hosts";
  bed::write_file(hosts, "127.0.0.1 localhost\n");
  ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
  struct Unmount {
    ~Unmount() { ::umount2("/etc/hosts", MNT_DETACH); }
  } unmount;

  bed::NameServer names;
  bed::KoruServer server{names};
  bed::UdpListener monitor;
  Catalogue cat;
  cat.root->adopt_movie(std::make_unique<movie>("harbour"));
  bed::write_file(server.path("filegate_save.conf"), format_state(cat));
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  ASSERT_TRUE(server.start({"KORU_LOOP_PERIOD=1", "KORU_UDP_HOST=koru-monitor",
                            "KORU_UDP_PORT=" + std::to_string(monitor.port())}))
      << server.process().out();
  user_interface_var ui = ms::narrow(server);
  const session_context root = ms::login(ui, "root", "");
  EXPECT_EQ(ui->request_movie(root, "/harbour", local(std::time(nullptr) + 3600)), 1);
  // A few passes, each with its priority datagram, go nowhere.
  const std::string pass = "Unable to choose proper VFS. Leaving this request...";
  ASSERT_TRUE(bed::eventually([&] { return count_of(server.process().out(), pass) >= 3; }))
      << server.process().out();
  EXPECT_TRUE(monitor.collect(100, 100).empty());

  {
    std::ofstream same_file(hosts, std::ios::trunc);  // the mounted file, in place
    same_file << "127.0.0.1 localhost\n127.0.0.1 koru-monitor\n";
  }
  const auto got = monitor.collect(15000, 100);  // the first pass's datagrams
  ASSERT_FALSE(got.empty()) << server.process().out();
  EXPECT_EQ(got.front().substr(0, 10), "harbour\n2\n");  // the scheduler's priority
  server.stop();
  EXPECT_EQ(count_of(server.process().out(), "KORU_UDP_HOST koru-monitor cannot be resolved"), 1u)
      << server.process().out();
}

}  // namespace
