// system_test.h -- the fixture of the main server's end-to-end tests:
// koru_server on a naming service of its own, its user file written, the
// users logged in after each start.
#pragma once

#include "file_checks.h"
#include "server_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace ms {

// koru_server on a naming service of its own. The gateways a test needs are
// members of the derived fixture: they start after the naming service and
// go before it.
class SystemTest : public ::testing::Test {
 protected:
  // Those of root (uid 0), ann (3) and bob (5) the test logs in, each with
  // the empty password.
  explicit SystemTest(std::vector<std::string> users = {"root"}) : users_(std::move(users)) {}

  bed::NameServer names;
  bed::KoruServer server{names};
  std::vector<std::string> server_env;  // "NAME=value" for the server, set before SetUp
  user_interface_var ui;
  session_context root{}, ann{}, bob{};

  void SetUp() override {
    write_users();
    start();
  }
  void TearDown() override { server.stop(); }

  void write_users() {
    std::string lines;
    for (const auto& u : users_) lines += u + ":qJ:" + std::to_string(known(u).uid) + ":/\n";
    bed::write_file(server.path("user_data_file"), lines);
  }
  void start() {
    ASSERT_TRUE(server.start(server_env)) << server.process().out();
    ui = narrow(server);
    for (const auto& u : users_) session(u) = login(ui, u, "");
  }
  void restart() {
    ASSERT_EQ(server.stop(), 0);
    start();
  }

  // Inserts path and sends bytes as its outside sender.
  void insert(session_context who, const std::string& path, const std::string& bytes) {
    const int port = bed::free_port();
    ASSERT_EQ(outcome([&] { ui->insert_movie(who, attributes(path, bytes.size(), port)); }), "ok");
    const int fd = bed::connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(bed::send_all(fd, bytes));
    ::close(fd);
  }

 private:
  struct Known {
    const char* name;
    int uid;
    session_context SystemTest::*session;
  };
  static const Known& known(const std::string& user) {
    static const Known all[] = {
        {"root", 0, &SystemTest::root}, {"ann", 3, &SystemTest::ann}, {"bob", 5, &SystemTest::bob}};
    for (const auto& k : all)
      if (user == k.name) return k;
    throw std::invalid_argument("no test user " + user);
  }
  session_context& session(const std::string& user) { return this->*known(user).session; }
  std::vector<std::string> users_;
};

}  // namespace ms
