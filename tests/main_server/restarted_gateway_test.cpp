// restarted_gateway_test.cpp -- gateways stopped and started again under
// their names while koru_server runs: a removal owed meanwhile is carried
// out by a retry, and a copy reaches both gateways, with no registration
// anew. Where the name names no archive gateway any more (unbound, or bound
// to the video gateway), the removal fails as it did and stays owed. A
// gateway started again on its pinned port is registered again at once.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

struct RestartedGateways : ms::SystemTest {
  bed::FtpArchive archive;
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};

  void SetUp() override {
    // Retries a second apart at first, and enough of them to outlast a
    // gateway's start on a busy machine.
    server_env = {"KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=8"};
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
  }

  // The movie inserted, copied onto the archive, and no longer on the video
  // server.
  void archived_only(const std::string& path, const std::string& bytes) {
    insert(root, path, bytes);
    ASSERT_TRUE(bed::eventually([&] {
      movie_data_var d = ui->get_movie_info(root, path.c_str());
      return d->present_AS.length() == 1 && !(d->present_AS[0].file_stat & FILE_UPLOADING) &&
             !(d->movie_stat & MOVIE_BUSY);
    }, 60s)) << server.process().out();
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, path.c_str(), "V1"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] { return !cm.has_title(path.substr(1)); }, 30s));
  }

  std::string on_archive(const std::string& file) { return ms::file_of(archive.root() + "/" + file); }

};

TEST_F(RestartedGateways, AnOwedRemovalReachesTheArchiveGatewayStartedAgain) {
  const std::string bytes = bed::random_bytes(300000, 41);
  archived_only("/sea", bytes);
  if (HasFatalFailure()) return;
  vault.stop();
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Can't remove sea from A1: it stays owed"))
      << server.process().out();
  EXPECT_EQ(on_archive("sea"), bytes);

  vault.restart();
  EXPECT_TRUE(bed::eventually([&] { return on_archive("sea") == "<none>"; }, 120s))
      << server.process().out();
  // Done: the next start has nothing left to remove.
  restart();
  EXPECT_EQ(server.process().out().find("Removing "), std::string::npos)
      << server.process().out();
}

TEST_F(RestartedGateways, ACopyReachesBothGatewaysStartedAgain) {
  const std::string bytes = bed::random_bytes(1048576 + 5, 42);
  archived_only("/sea", bytes);
  if (HasFatalFailure()) return;
  vault.restart();
  video.restart();
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "A1", "V1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] {
    VFSdata_var d = ui->get_VFS_info(root, "V1");
    return d->files.length() == 1 && d->files[0].file_stat == FILE_READY;
  }, 60s)) << server.process().out();
  EXPECT_TRUE(cm.title("sea") == bytes) << server.process().out();
  EXPECT_NE(server.process().out().find("Found the gateway vault1 anew"), std::string::npos)
      << server.process().out();
}

// The name looked up again names nothing, then an object of another kind:
// each removal fails and stays owed, and both are carried out once the
// gateway is bound there again.
TEST_F(RestartedGateways, ARemovalStaysOwedWhereTheNameNamesNoArchiveGateway) {
  const std::string sea = bed::random_bytes(200000, 43), bay = bed::random_bytes(200000, 44);
  archived_only("/sea", sea);
  archived_only("/bay", bay);
  if (HasFatalFailure()) return;
  vault.stop();
  struct Case {
    const char* what;
    std::function<void()> name_now;
    const char* file;
    const char* line;  // what the look-up found
  } cases[] = {
      {"unbound", [] {}, "sea", "Object not found"},
      {"bound to the video gateway",
       [&] {
         CORBA::Object_var other = video.entry();
         names.root()->rebind(bed::simple_name(vault.name()), other.in());
       },
       "bay", "vault1 names no AS_proxy gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.name_now();
    const std::size_t from = server.process().out().size();
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, ("/" + std::string(c.file)).c_str(), "A1"); }),
              "ok");
    ASSERT_TRUE(server.process().wait_out("Can't remove " + std::string(c.file) +
                                          " from A1: it stays owed"))
        << server.process().out();
    const std::string out = server.process().out().substr(from);
    EXPECT_NE(out.find("The gateway vault1 is gone: looking its name up again\n" +
                       std::string(c.line) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(on_archive(c.file), c.file == std::string("sea") ? sea : bay);
  }
  // The server answers all the while.
  EXPECT_EQ(outcome([&] { system_manager::server_names_var all = ui->show_all_AS(root); }), "ok");

  names.root()->unbind(bed::simple_name(vault.name()));
  vault.restart();
  EXPECT_TRUE(bed::eventually(
      [&] { return on_archive("sea") == "<none>" && on_archive("bay") == "<none>"; }, 120s))
      << server.process().out();
}

// The server's connection to the gateway that ended at that address is
// still open when its successor listens on the same port: the first call on
// it fails, which must not refuse the registration of a gateway that answers.
TEST_F(RestartedGateways, AGatewayStartedAgainOnItsPinnedPortIsRegisteredAgain) {
  const std::string endpoint =
      "ORBendPoint=giop:tcp:127.0.0.1:" + std::to_string(bed::free_port("127.0.0.1"));
  bed::Vaultgate pinned(names, bed::Vaultgate::server_of(archive), "vault2", {endpoint});
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault2", "A2"); }), "ok");
  ASSERT_EQ(outcome([&] { ui->unregister_AS(root, "A2"); }), "ok");
  pinned.restart();
  EXPECT_EQ(outcome([&] { ui->register_AS(root, "vault2", "A2"); }), "ok")
      << server.process().out();
}

}  // namespace
