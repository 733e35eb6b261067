// restarted_gateway_test.cpp -- gateways stopped and started again under
// their names while koru_server runs: a removal owed meanwhile is carried
// out by a retry, and a copy reaches both gateways, with no registration
// anew. Where the name names no archive gateway any more (unbound, or bound
// to the video gateway), the removal fails as it did and stays owed. What is
// found under the name is taken only when it stands for the same back end:
// a stranger's object on another host, another registered server's gateway
// and a video gateway before another content manager are not, and the work
// stays owed until the gateway itself is back. A gateway started again on
// its pinned port is registered again at once. A gateway that did not answer
// when koru_server started is asked again within the run, and one that was
// only busy then is not taken for absent. A stranger's object under the name
// is not taken at a start either, nor for a server loaded without its
// gateway.
#include "VFS_proxy.hh"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "stranger_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

// A further video host, 127.0.0.3, beside 127.0.0.1.
bed::ContentManager::Options two_video_hosts(bed::ContentManager::Options o = {}) {
  bed::ContentManager::Host other;
  other.address = "127.0.0.3";
  o.hosts = {other};
  return o;
}

struct RestartedGateways : ms::SystemTest {
  explicit RestartedGateways(bed::ContentManager::Options cm_options = two_video_hosts())
      : cm(std::move(cm_options)) {}

  bed::FtpArchive archive;
  // On a host of its own, so that an object on the test's host is a
  // stranger's.
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1", {},
                       bed::Place{"127.0.0.2", "", ""}};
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

// The name looked up again names nothing, then an object of another kind,
// then the gateway of another registered server (A2, whose archive holds a
// copy of the movie the server lists there): each removal fails and stays
// owed, A2's copy stays, and all are carried out on A1's own archive once
// its gateway is bound there again.
TEST_F(RestartedGateways, ARemovalStaysOwedWhereTheNameNamesNoArchiveGatewayOfItsOwn) {
  bed::FtpArchive archive2;
  bed::Vaultgate vault2(names, bed::Vaultgate::server_of(archive2), "vault2");
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault2", "A2"); }), "ok");
  const std::string sea = bed::random_bytes(200000, 43), bay = bed::random_bytes(200000, 44),
                    cove = bed::random_bytes(200000, 45);
  archived_only("/sea", sea);
  archived_only("/bay", bay);
  archived_only("/cove", cove);
  if (HasFatalFailure()) return;
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/cove", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] {
    ASdata_var a2 = ui->get_AS_info(root, "A2");
    return a2->files.length() == 1 && a2->files[0].file_stat == FILE_READY;
  }, 60s)) << server.process().out();
  const auto on_archive2 = [&](const std::string& f) { return ms::file_of(archive2.root() + "/" + f); };
  ASSERT_EQ(on_archive2("cove"), cove);
  vault.stop();
  struct Case {
    const char* what;
    std::function<void()> name_now;
    const char* file;
    std::string line;  // what the look-up found
  } cases[] = {
      {"unbound", [] {}, "sea", "Object not found"},
      {"bound to the video gateway",
       [&] {
         CORBA::Object_var other = video.entry();
         names.root()->rebind(bed::simple_name(vault.name()), other.in());
       },
       "bay", "vault1 names no AS_proxy gateway"},
      {"bound to the gateway of another registered server",
       [&] {
         CORBA::Object_var other = vault2.entry();
         names.root()->rebind(bed::simple_name(vault.name()), other.in());
       },
       "cove",
       "vault1 now names the gateway of A2, another registered server: not taken for A1 "
       "(register A1 again to give it another gateway)"},
  };
  const std::string contents[] = {sea, bay, cove};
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
    EXPECT_NE(out.find("The gateway vault1 is gone: looking its name up again\n" + c.line + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(on_archive(c.file), contents[&c - cases]);
  }
  // The server answers all the while, and A2 keeps its copy.
  EXPECT_EQ(outcome([&] { system_manager::server_names_var all = ui->show_all_AS(root); }), "ok");
  EXPECT_EQ(on_archive2("cove"), cove);

  names.root()->unbind(bed::simple_name(vault.name()));
  vault.restart();
  EXPECT_TRUE(bed::eventually([&] {
    return on_archive("sea") == "<none>" && on_archive("bay") == "<none>" &&
           on_archive("cove") == "<none>";
  }, 120s)) << server.process().out();
  EXPECT_EQ(on_archive2("cove"), cove);
  ASdata_var a2 = ui->get_AS_info(root, "A2");
  EXPECT_EQ(a2->files.length(), 1u);
}

// A stranger's archive gateway on another host, bound under the name while
// the gateway is stopped: a copy into A1 does not reach it and fails; once
// the gateway itself is back under its name on its own host, a copy reaches
// it.
TEST_F(RestartedGateways, AStrangersGatewayUnderTheNameIsNotTakenForTheArchive) {
  const std::string bytes = bed::random_bytes(300000, 46);
  insert(root, "/sea", bytes);
  ASSERT_TRUE(bed::eventually([&] {
    movie_data_var d = ui->get_movie_info(root, "/sea");
    return d->present_AS.length() == 1 && !(d->present_AS[0].file_stat & FILE_UPLOADING) &&
           !(d->movie_stat & MOVIE_BUSY);
  }, 60s)) << server.process().out();
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return on_archive("sea") == "<none>"; }, 30s));
  vault.stop();
  ms::StrangerArchive stranger;
  stranger.bind(names, vault.name());
  // Ended: the target record gone, or complete.
  const auto copied = [&] {
    ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "V1", "A1"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] {
      ASdata_var a = ui->get_AS_info(root, "A1");
      return a->files.length() == 0 || a->files[0].file_stat == FILE_READY;
    }, 60s)) << server.process().out();
  };
  copied();
  if (HasFatalFailure()) return;
  ASdata_var a1 = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a1->files.length(), 0u) << server.process().out();
  EXPECT_EQ(stranger.stores.load(), 0);
  EXPECT_EQ(stranger.clients.load(), 0);
  EXPECT_TRUE(server.process().wait_out(
      "vault1 now names a gateway on 127.0.0.1, not on 127.0.0.2 as registered: not taken for "
      "A1 (register A1 again to give it another gateway)"))
      << server.process().out();

  names.root()->unbind(bed::simple_name(vault.name()));
  vault.restart();
  copied();
  if (HasFatalFailure()) return;
  a1 = ui->get_AS_info(root, "A1");
  ASSERT_EQ(a1->files.length(), 1u) << server.process().out();
  EXPECT_EQ(on_archive("sea"), bytes);
  EXPECT_EQ(stranger.stores.load(), 0);
}

// The same stranger bound under the name while koru_server is stopped: the
// start does not take it for A1's gateway (it is on another host than the
// one registered), and A1 waits for its own gateway, which is taken once it
// is back under its name.
TEST_F(RestartedGateways, AStrangersGatewayUnderTheNameAtTheStartIsNotTaken) {
  const std::string bytes = bed::random_bytes(300000, 51);
  archived_only("/sea", bytes);
  if (HasFatalFailure()) return;
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "A1", "V1"); }), "ok");
  // The copy ended (its record ready), not only its bytes on V1: until then
  // the copy still reads A1's file.
  ASSERT_TRUE(bed::eventually([&] {
    VFSdata_var d = ui->get_VFS_info(root, "V1");
    return d->files.length() == 1 && d->files[0].file_stat == FILE_READY;
  }, 60s)) << server.process().out();
  ASSERT_TRUE(cm.title("sea") == bytes);
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return on_archive("sea") == "<none>"; }, 30s));
  ASSERT_EQ(server.stop(), 0);
  vault.stop();
  ms::StrangerArchive stranger;
  stranger.bind(names, vault.name());
  server_env.push_back("KORU_LOOP_PERIOD=1");
  start();
  if (HasFatalFailure()) return;
  EXPECT_NE(server.process().out().find(
                "vault1 names a gateway on 127.0.0.1, not on 127.0.0.2 as registered: not taken "
                "for A1 (register A1 again to give it another gateway)"),
            std::string::npos)
      << server.process().out();
  ASdata_var a1 = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a1->sys_stat, SYSTEM_INVALID) << server.process().out();
  outcome([&] { ui->copy_file(root, "/sea", "V1", "A1"); });
  EXPECT_EQ(stranger.clients.load(), 0) << server.process().out();
  EXPECT_EQ(stranger.stores.load(), 0);

  names.root()->unbind(bed::simple_name(vault.name()));
  vault.restart();
  EXPECT_TRUE(bed::eventually([&] {
    ASdata_var now = ui->get_AS_info(root, "A1");
    return now->sys_stat == SYSTEM_IDLE;
  }, 60s)) << server.process().out();
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/sea", "V1", "A1"); }), "ok");
  EXPECT_TRUE(bed::eventually([&] { return on_archive("sea") == bytes; }, 60s))
      << server.process().out();
  EXPECT_EQ(stranger.clients.load(), 0);
}

// A1's gateway is down when koru_server starts, and a stranger binds its
// object under the name then: the retries of a removal owed on A1 look the
// name up and do not take it (another host than the one registered), and
// carry the removal out on A1's own archive once its gateway is back.
TEST_F(RestartedGateways, AStrangersGatewayFoundForAServerLoadedWithoutItsGatewayIsNotTaken) {
  const std::string bytes = bed::random_bytes(300000, 52);
  archived_only("/sea", bytes);
  if (HasFatalFailure()) return;
  ASSERT_EQ(server.stop(), 0);
  vault.stop();
  server_env.push_back("KORU_LOOP_PERIOD=1");
  start();
  if (HasFatalFailure()) return;
  ms::StrangerArchive stranger;
  stranger.bind(names, vault.name());
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  EXPECT_TRUE(server.process().wait_out(
      "vault1 now names a gateway on 127.0.0.1, not on 127.0.0.2 as registered: not taken for "
      "A1 (register A1 again to give it another gateway)", 60s))
      << server.process().out();
  EXPECT_EQ(stranger.clients.load(), 0) << server.process().out();
  EXPECT_EQ(stranger.deletions.load(), 0);
  ASdata_var a1 = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a1->sys_stat, SYSTEM_INVALID);
  EXPECT_EQ(on_archive("sea"), bytes);

  names.root()->unbind(bed::simple_name(vault.name()));
  vault.restart();
  EXPECT_TRUE(bed::eventually([&] { return on_archive("sea") == "<none>"; }, 120s))
      << server.process().out();
  EXPECT_EQ(stranger.deletions.load(), 0);
}

// Another filegate under the video gateway's name, on the same host but
// before another content manager (127.0.0.3): a removal from V1 does not
// reach it and stays owed; filegate itself, started again, carries it out.
TEST_F(RestartedGateways, AVideoGatewayBeforeAnotherContentManagerIsNotTaken) {
  const std::string bytes = bed::random_bytes(200000, 47);
  insert(root, "/sea", bytes);
  ASSERT_TRUE(bed::eventually([&] {
    movie_data_var d = ui->get_movie_info(root, "/sea");
    return d->present_VFS.length() == 1 && !(d->present_VFS[0].file_stat & FILE_UPLOADING) &&
           !(d->movie_stat & MOVIE_BUSY);
  }, 60s)) << server.process().out();
  ASSERT_TRUE(cm.has_title("sea"));
  video.stop();
  {
    bed::Filegate::Options o;
    o.cm_host = "127.0.0.3";
    bed::Filegate other(names, o);
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "V1"); }), "ok");
    EXPECT_TRUE(server.process().wait_out("Can't remove sea from V1: it stays owed"))
        << server.process().out();
    EXPECT_NE(server.process().out().find(
                  "filegate now names a gateway whose content manager is at 127.0.0.3, not at "
                  "127.0.0.1 as registered: not taken for V1 (register V1 again to give it "
                  "another gateway)"),
              std::string::npos)
        << server.process().out();
    EXPECT_TRUE(cm.has_title("sea"));
    other.stop();
  }
  video.restart();
  EXPECT_TRUE(bed::eventually([&] { return !cm.has_title("sea"); }, 120s))
      << server.process().out();
}

// Another filegate under the video gateway's name while koru_server is
// stopped, on the same host but before another content manager: the start
// does not take it for V1's gateway, and V1 waits for its own.
TEST_F(RestartedGateways, AVideoGatewayBeforeAnotherContentManagerAtTheStartIsNotTaken) {
  ASSERT_EQ(server.stop(), 0);
  video.stop();
  {
    bed::Filegate::Options o;
    o.cm_host = "127.0.0.3";
    bed::Filegate other(names, o);
    server_env.push_back("KORU_LOOP_PERIOD=1");
    start();
    if (HasFatalFailure()) return;
    EXPECT_NE(server.process().out().find(
                  "filegate names a gateway whose content manager is at 127.0.0.3, not at "
                  "127.0.0.1 as registered: not taken for V1 (register V1 again to give it "
                  "another gateway)"),
              std::string::npos)
        << server.process().out();
    VFSdata_var v1 = ui->get_VFS_info(root, "V1");
    EXPECT_EQ(v1->sys_stat, SYSTEM_INVALID) << server.process().out();
    other.stop();
  }
  video.restart();
  EXPECT_TRUE(bed::eventually([&] {
    VFSdata_var now = ui->get_VFS_info(root, "V1");
    return now->sys_stat == SYSTEM_IDLE;
  }, 60s)) << server.process().out();
}

// A1's gateway is down when koru_server starts: a removal there (in the run,
// and one the earlier run owed) is owed, and carried out within the run
// once the gateway is back, which makes A1 usable again.
TEST_F(RestartedGateways, AGatewayDownAtTheStartIsAskedAgainWithinTheRun) {
  const std::string sea = bed::random_bytes(200000, 48), bay = bed::random_bytes(200000, 49);
  archived_only("/sea", sea);
  archived_only("/bay", bay);
  if (HasFatalFailure()) return;
  vault.stop();
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/bay", "A1"); }), "ok");
  ASSERT_TRUE(server.process().wait_out("Can't remove bay from A1: it stays owed"))
      << server.process().out();
  server_env.push_back("KORU_LOOP_PERIOD=1");
  restart();
  if (HasFatalFailure()) return;
  ASdata_var a1 = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a1->sys_stat, SYSTEM_INVALID);
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/sea", "A1"); }), "ok");
  EXPECT_TRUE(server.process().wait_out("Can't remove file sea from *INVALID* AS proxy server"))
      << server.process().out();
  EXPECT_EQ(on_archive("sea"), sea);
  EXPECT_EQ(on_archive("bay"), bay);

  vault.restart();
  EXPECT_TRUE(bed::eventually(
      [&] { return on_archive("sea") == "<none>" && on_archive("bay") == "<none>"; }, 60s))
      << server.process().out();
  // The retries may find it before the scheduler's pass makes A1 usable.
  EXPECT_TRUE(bed::eventually([&] {
    ASdata_var now = ui->get_AS_info(root, "A1");
    return now->sys_stat == SYSTEM_IDLE;
  }, 30s)) << server.process().out();
  EXPECT_NE(server.process().out().find(
                "The gateway vault1 of A1, which did not answer at the start, answers: A1 is "
                "usable again"),
            std::string::npos)
      << server.process().out();
}

// The content manager takes long over one call, which keeps filegate (one
// call at a time) busy while koru_server starts: its question whether the
// gateway exists times out, and V1 stays usable.
struct BusyAtTheStart : RestartedGateways {
  BusyAtTheStart() : RestartedGateways([] {
    bed::ContentManager::Options o;
    o.delay = {"cm_title_list=8000:1"};
    return o;
  }()) {}
};

TEST_F(BusyAtTheStart, AGatewayBusyAtTheStartIsNotTakenForAbsent) {
  const std::string bytes = bed::random_bytes(200000, 50);
  insert(root, "/sea", bytes);
  ASSERT_TRUE(bed::eventually([&] {
    movie_data_var d = ui->get_movie_info(root, "/sea");
    return d->present_VFS.length() == 1 && !(d->present_VFS[0].file_stat & FILE_UPLOADING);
  }, 60s)) << server.process().out();
  ASSERT_EQ(server.stop(), 0);
  std::thread busy([&] {
    CORBA::Object_var obj = video.entry();
    VFS_proxy_var entry = VFS_proxy::_narrow(obj.in());
    VFS_proxy_client_var client = entry->create_client();
    vfs_CMContentList_var list;
    client->cmContentList(list.out());
    entry->close_client(client.in());
  });
  EXPECT_TRUE(video.process().wait_out("VFS_proxy_client_i::cmContentList()"));
  server_env.push_back("KORU_CALL_TIMEOUT=2");
  start();
  busy.join();
  if (HasFatalFailure()) return;
  EXPECT_NE(server.process().out().find("Can't check if VFS_proxy server exist! "),
            std::string::npos)
      << server.process().out();
  VFSdata_var v1 = ui->get_VFS_info(root, "V1");
  EXPECT_EQ(v1->sys_stat, SYSTEM_IDLE) << server.process().out();
  ASSERT_EQ(v1->files.length(), 1u);
  EXPECT_EQ(v1->files[0].file_stat, FILE_READY);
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
