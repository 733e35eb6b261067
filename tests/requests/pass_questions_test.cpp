// pass_questions_test.cpp -- what a scheduler pass asks the archives, end to
// end: koru_server with one-second loops, a full video server (filegate over
// the content-manager stand-in) whose twenty copies have their other copies
// on two archives (vaultgate over the archive emulator each), and the
// requested movie on a third. The archives' logs show each FTP session and
// command the pass made.
#include "catalogue.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "pass_world.h"
#include "udp_listener.h"
#include "vaultgate.h"
#include "../main_server/server_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace std::chrono_literals;

constexpr int kCopies = 20;
constexpr std::int64_t MB = 1048576;
// harbour's size: three megabytes and a little, so four copies of 1 MB go.
constexpr std::int64_t kHarbour = 3 * MB + 17;

long count_of(const std::vector<std::string>& commands, const std::string& what) {
  return std::count(commands.begin(), commands.end(), what);
}

struct PassQuestions : ::testing::Test {
  bed::NameServer names;
  bed::FtpArchive archives[3];
  std::unique_ptr<bed::Vaultgate> gateways[3];
  std::string gateway_names[3];
  bed::ContentManager cm;
  bed::Filegate video{names};
  bed::KoruServer server{names};

  void SetUp() override {
    archives[0].put("harbour", std::string(static_cast<std::size_t>(kHarbour), 'h'));
    for (int i = 0; i < kCopies; ++i) {
      const std::string name = "m" + std::to_string(i);
      archives[1 + i % 2].put(name, std::string(static_cast<std::size_t>(MB), 'm'));
      cm.put_title(name, std::string(static_cast<std::size_t>(MB), 'm'));
    }
    for (int i = 0; i < 3; ++i) {
      gateways[i] = std::make_unique<bed::Vaultgate>(
          names, bed::Vaultgate::server_of(archives[i]), "gateways.tape" + std::to_string(i));
      gateway_names[i] = gateways[i]->name();
    }
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nann:qJ:3:/\n");
  }
  // koru_server over vfs1 with spare_mb free, harbour requested; back once
  // the pass chose vfs1.
  void request_harbour(std::int64_t spare_mb) {
    bed::write_file(server.path("filegate_save.conf"), pass_world::catalogue_file(
        {{gateway_names, gateway_names + 3}, kCopies, spare_mb, kHarbour, 3}));
    bed::write_file(server.path("main_server.conf"), "lock_interval 5\n");
    ASSERT_TRUE(server.start({"KORU_LOOP_PERIOD=1"})) << server.process().out();
    user_interface_var ui = ms::narrow(server);
    EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                                local(std::time(nullptr) + 600)),
              1);
    ASSERT_TRUE(server.process().wait_out("Server vfs1 was chosen", 30s))
        << server.process().out();
  }
};

// With room on vfs1 for harbour as it is, the pass opens no session on the
// archives that hold the other copies.
TEST_F(PassQuestions, APassThatNeedsNoRoomOpensNoSession) {
  request_harbour(4);
  server.stop();
  for (int i = 1; i < 3; ++i) EXPECT_EQ(archives[i].commands(), std::vector<std::string>{}) << i;
  EXPECT_TRUE(cm.has_title("m0"));
}

// On a full vfs1 the walk takes m0 to m3, in its order, and stops there:
// their archives are each asked once for their names and a file status for
// those two copies, in one client's sessions; m4 to m19 are asked nothing
// and stay.
TEST_F(PassQuestions, APassAsksEachArchiveAFewSessionsAndStopsAtItsRoom) {
  request_harbour(0);
  ASSERT_TRUE(bed::eventually([&] {
    for (int i = 0; i < 4; ++i)
      if (cm.has_title("m" + std::to_string(i))) return false;
    return true;
  }, 30s)) << server.process().out();
  server.stop();
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE("tape" + std::to_string(i));
    const std::vector<std::string> commands = archives[i].commands();
    // The client's test log-in, the listing, the two file statuses.
    EXPECT_LE(count_of(commands, "CONNECT"), 4);
    EXPECT_EQ(count_of(commands, "NLST"), 1);
    std::vector<std::string> statuses;
    for (const std::string& c : commands)
      if (c.rfind("LIST ", 0) == 0) statuses.push_back(c);
    EXPECT_EQ(statuses, (std::vector<std::string>{"LIST m" + std::to_string(i - 1),
                                                  "LIST m" + std::to_string(i + 1)}));
  }
  for (int i = 0; i < kCopies; ++i)
    EXPECT_EQ(cm.has_title("m" + std::to_string(i)), i >= 4) << i;
}

}  // namespace
