// registry_test.cpp -- registering video and archive servers end to end:
// koru_server, filegate over the content-manager stand-in, vaultgate over
// the archive emulator, the naming service; and the registry across a
// restart, with a gateway gone meanwhile.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

namespace {

using ms::outcome;

struct Registry : ms::SystemTest {
  bed::ContentManager cm;
  std::unique_ptr<bed::Filegate> gate = std::make_unique<bed::Filegate>(names);

  Registry() : SystemTest({"root", "ann"}) {}
  short status(const char* name) {
    VFSdata_var d = ui->get_VFS_info(root, name);
    return d->sys_stat;
  }
};

// The cases run in order and build on each other: "same name" fails only because "bound gateway"
// registered v1 first, "name of an archive server" relies on a1 from "archive, unbound", and the
// 100-byte name is one past the 99-byte limit.
TEST_F(Registry, RegistrationRulesAndTexts) {
  const std::string big = std::string(100, 'x');
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {"bound gateway", [&] { ui->register_VFS(root, "filegate", "v1", 0); }, "ok"},
      {"unbound name", [&] { ui->register_VFS(root, "nobody", "v2", 0); }, "ok"},
      {"same name", [&] { ui->register_VFS(root, "filegate", "v1", 0); },
       "identically named VFS already exists"},
      {"name of a video server", [&] { ui->register_AS(root, "filegate", "v1"); },
       "VFS with identical name is already registered"},
      {"not root", [&] { ui->register_VFS(ann, "filegate", "v3", 0); },
       "Sorry, only root can perform system tasks!"},
      {"empty name", [&] { ui->register_VFS(root, "filegate", "", 0); },
       "Invalid server name: it is empty"},
      {"slash", [&] { ui->register_VFS(root, "filegate", "a/b", 0); },
       "Invalid server name: it holds a '/'"},
      {"reserved", [&] { ui->register_VFS(root, "filegate", "not chosen", 0); },
       "Invalid server name: \"not chosen\" is reserved"},
      {"too long", [&] { ui->register_VFS(root, "filegate", big.c_str(), 0); },
       "Invalid server name: it is longer than 99 bytes"},
      {"above the capacity", [&] { ui->register_VFS(root, "filegate", "v4", 2147483647); },
       "Available capacity less than requested"},
      {"unregister not root", [&] { ui->unregister_VFS(ann, "v1"); },
       "Sorry, only root can perform system tasks!"},
      {"unregister unknown", [&] { ui->unregister_VFS(root, "v9"); }, "VFS not found"},
      {"no archive servers", [&] { ui->show_all_AS(root); }, "No Archive Servers registered!"},
      {"archive, unbound", [&] { ui->register_AS(root, "nobody", "a1"); }, "ok"},
      {"name of an archive server", [&] { ui->register_VFS(root, "filegate", "a1", 0); },
       "AS with identical name is already registered"},
      {"archive, same name", [&] { ui->register_AS(root, "nobody", "a1"); },
       "identically named AS already exists"},
      {"archive, not root", [&] { ui->register_AS(ann, "nobody", "a2"); },
       "Sorry, only root can perform system tasks!"},
  };
  // Each case's outcome text is checked in order, so an earlier case that registers nothing can
  // change what a later case answers.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call), c.expect) << c.what;

  // v1 was registered with maximum 0, so its capacities are the nonzero total the server reported,
  // both equal, and its reference is the gateway name it was given.
  VFSdata_var v1 = ui->get_VFS_info(root, "v1");
  EXPECT_EQ(v1->sys_stat, 0);
  EXPECT_GT(v1->total_capacity, 0);  // maximum 0 keeps what the server reports
  EXPECT_EQ(v1->current_capacity, v1->total_capacity);
  EXPECT_STREQ(v1->reference.in(), "filegate");
  EXPECT_EQ(v1->files.length(), 0u);
  // v2 and a1 name gateways nobody bound, yet were accepted; they show status 1, unlike v1's 0.
  EXPECT_EQ(status("v2"), 1);
  ASdata_var a1 = ui->get_AS_info(root, "a1");
  EXPECT_EQ(a1->sys_stat, 1);

  // A maximum below the reported space becomes both capacities.
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v5", 7); }), "ok");
  // Maximum 7 is below the space the server reports, so 7 becomes the total and the current
  // capacity alike.
  VFSdata_var v5 = ui->get_VFS_info(root, "v5");
  EXPECT_EQ(v5->total_capacity, 7);
  EXPECT_EQ(v5->current_capacity, 7);

  // Unregistered, the name is free again, for either kind.
  ASSERT_EQ(outcome([&] { ui->unregister_VFS(root, "v5"); }), "ok");
  // Once v5 is unregistered, asking for it fails with the same text as a name never registered.
  EXPECT_EQ(outcome([&] { ui->get_VFS_info(root, "v5"); }), "Can't find this VFS");
}

// Killed with signal 9, the gateway cannot unbind its name, so the name resolves but registration
// must still fail and leave no server registered.
TEST_F(Registry, GatewayKilledBeforeRegistrationIsRefused) {
  gate->process().signal(9);  // its name stays bound
  gate->process().wait();
  EXPECT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v1", 0); }),
            "can't bind to requested VFS proxy server");
  EXPECT_EQ(outcome([&] { ui->show_all_VFS(root); }), "No Virtual File Servers registered!");
}

TEST_F(Registry, RestartBindsAgainAndMarksAGatewayThatIsDown) {
  // Each saved VFS entry holds name, gateway name, total and current capacity, then a blank line;
  // v1's maximum 9 appears as both capacities.
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v1", 9); }), "ok");
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "nobody", "v2", 0); }), "ok");
  // Kept to compare after the restarts: loading must leave the file byte for byte as registration
  // wrote it.
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  EXPECT_NE(saved.find("{ registered VFS\n\tv1\n\tfilegate\n\t9\n\t9\n\n\tv2\n\tnobody\n\t0\n\t0\n\n}\n"),
            std::string::npos)
      << saved;

  // After a plain restart v1's gateway still answers (status 0), while v2, unbound at load, gets
  // status 2.
  server.stop();
  start();
  system_manager::server_names_var all = ui->show_all_VFS(root);
  ASSERT_EQ(all->length(), 2u);
  EXPECT_STREQ(all[0u].in(), "v1");
  EXPECT_EQ(status("v1"), 0);
  EXPECT_EQ(status("v2"), 2);  // not bound at load: invalid
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), saved);

  // With v1's gateway killed, the next load marks it 2 but keeps the capacity 9 read from the
  // file, not one asked of the dead gateway.
  gate->process().signal(9);
  gate->process().wait();
  server.stop();
  start();
  EXPECT_EQ(status("v1"), 2);
  VFSdata_var v1 = ui->get_VFS_info(root, "v1");
  EXPECT_EQ(v1->total_capacity, 9);  // capacities stay as saved
}

TEST_F(Registry, LinesOfTheBindingAtRegistrationAndAtLoad) {
  // Offset into the server's output, so only the lines written by the registrations below are
  // examined.
  const std::size_t from = server.process().out().size();
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "nobody", "v2", 0); }), "ok");
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "nobody", "a2"); }), "ok");
  const std::string registered = server.process().out().substr(from);
  // At registration an unbound name logs only "Object not found"; the "Can't bind to" lines appear
  // for the same names only at load.
  EXPECT_NE(registered.find("Object not found\n"), std::string::npos) << registered;
  EXPECT_EQ(registered.find("Can't bind to"), std::string::npos) << registered;

  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v1", 0); }), "ok");
  gate->process().signal(9);  // its name stays bound
  gate->process().wait();
  server.stop();
  start();
  const std::string loaded = server.process().out();
  for (const char* lines : {
           "VFS we want to connect to has the name:\n  [0].id='nobody'\n  [0].kind=''\n"
           "Object not found\nCan't bind to VFS proxy server\n",
           "Object not found\nCan't bind to AS proxy server\n",
           // The dead gateway's reference still narrows; asking it fails.
           "VFS we want to connect to has the name:\n  [0].id='filegate'\n  [0].kind=''\n"
           "Can't check if VFS_proxy server exist! \nCORBA::TRANSIENT (minor 0x",
       })
    EXPECT_NE(loaded.find(lines), std::string::npos) << lines << "\n--- in ---\n" << loaded;
  // The dead gateway's reference resolved but its call failed with TRANSIENT, and that is enough
  // to mark v1 status 2.
  EXPECT_EQ(status("v1"), 2);
}

// A content manager that refuses its status call from some moment on.
struct RefusedStatus : ms::SystemTest {
  std::unique_ptr<bed::ContentManager> cm = std::make_unique<bed::ContentManager>();
  std::unique_ptr<bed::Filegate> gate = std::make_unique<bed::Filegate>(names);

  void refuse_status() {
    cm.reset();
    bed::ContentManager::Options o;
    o.fail = {"cm_status=1"};
    cm = std::make_unique<bed::ContentManager>(o);
  }
  short status_of(const char* name) {
    VFSdata_var d = ui->get_VFS_info(root, name);
    return d->sys_stat;
  }
  // The file_stat of /m's one video copy, or -1 when the title has no single video copy.
  short copy_status() {
    movie_data_var d = ui->get_movie_info(root, "/m");
    return d->present_VFS.length() == 1 ? d->present_VFS[0].file_stat : -1;
  }
};

TEST_F(RefusedStatus, RegistrationFailsButALoadedServerAndItsCopiesStayValid) {
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v1", 0); }), "ok");
  insert(root, "/m", "abc");
  ASSERT_TRUE(bed::eventually([&] { return copy_status() == 0; })) << server.process().out();

  // From here on the content manager refuses status, so registering v2 fails with the binding text
  // even though its gateway answers, and the log shows the refused status and the capacity left
  // un-updated.
  refuse_status();
  const std::size_t from = server.process().out().size();
  EXPECT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "v2", 0); }),
            "can't bind to requested VFS proxy server");
  const std::string registered = server.process().out().substr(from);
  EXPECT_NE(registered.find("get VFS proxy client\nError: 1: FAILED\nclose VFS proxy client\n"
                            "Can't update server's capacity\n"),
            std::string::npos)
      << registered;

  // The load must not ask the content manager for its status: searching the log from this offset
  // proves it, and that is why v1 and its copy stay at status 0.
  const std::size_t asked = cm->log().size();
  restart();
  EXPECT_EQ(status_of("v1"), 0);
  EXPECT_EQ(copy_status(), 0);
  EXPECT_EQ(cm->log().find("cm_status", asked), std::string::npos) << "the load asked for the status";
}

// Fixture with a vaultgate over the archive emulator; the gateway's bound name is read from
// gate->name() rather than written out.
struct ArchiveRegistry : ms::SystemTest {
  bed::FtpArchive archive;
  std::unique_ptr<bed::Vaultgate> gate =
      std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(archive));

  short status(const char* name) {
    ASdata_var d = ui->get_AS_info(root, name);
    return d->sys_stat;
  }
  // Signal 9 leaves the gateway's name bound in the naming service while nothing answers behind
  // it.
  void kill_gateway() {
    gate->process().signal(9);  // its name stays bound
    gate->process().wait();
  }
};

// An archive server whose gateway answers starts at status 0 with no files, and its reference is
// the gateway's name.
TEST_F(ArchiveRegistry, AnAnsweringGatewayIsRegisteredIdle) {
  ASSERT_EQ(outcome([&] { ui->register_AS(root, gate->name().c_str(), "a1"); }), "ok");
  ASdata_var a1 = ui->get_AS_info(root, "a1");
  EXPECT_EQ(a1->sys_stat, 0);
  EXPECT_EQ(std::string(a1->reference.in()), gate->name());
  EXPECT_EQ(a1->files.length(), 0u);
  system_manager::server_names_var all = ui->show_all_AS(root);
  ASSERT_EQ(all->length(), 1u);
  EXPECT_STREQ(all[0u].in(), "a1");
  // The file operations answer through the broker with their own reasons.
  EXPECT_EQ(outcome([&] { ui->copy_file(root, "/nothing", "a1", "a2"); }),
            "Movie not found (invalid path?)");
  EXPECT_EQ(outcome([&] { ui->remove_file_from(root, "/dir/nothing", "a1"); }),
            "Can't find file on source!");
  // a2 is never registered, yet copy and transfer fail first on the missing movie, before any
  // server is looked up.
  EXPECT_EQ(outcome([&] { ui->transfer_file(root, "/nothing", "a1", "a2"); }),
            "Movie not found (invalid path?)");
}

// As for video servers, a bound name with a dead gateway is refused and nothing is left
// registered.
TEST_F(ArchiveRegistry, GatewayKilledBeforeRegistrationIsRefused) {
  kill_gateway();
  EXPECT_EQ(outcome([&] { ui->register_AS(root, gate->name().c_str(), "a1"); }),
            "Can't bind to requested AS proxy server");
  EXPECT_EQ(outcome([&] { ui->show_all_AS(root); }), "No Archive Servers registered!");
}

// A saved AS entry holds only its name and gateway name, with no capacities.
TEST_F(ArchiveRegistry, RestartBindsAgainAndMarksAGatewayThatIsDown) {
  ASSERT_EQ(outcome([&] { ui->register_AS(root, gate->name().c_str(), "a1"); }), "ok");
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  EXPECT_NE(saved.find("{ registered AS\n\ta1\n\t" + gate->name() + "\n\n}\n"), std::string::npos)
      << saved;
  server.stop();
  start();
  EXPECT_EQ(status("a1"), 0);
  kill_gateway();
  server.stop();
  start();
  // The second load finds the gateway dead and marks a1 status 2, yet the file is unchanged, so
  // the status is never written to it.
  EXPECT_EQ(status("a1"), 2);
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), saved);
}

}  // namespace
