// main_road_test.cpp -- one request's whole life end to end: koru_server
// with one-second loops, vaultgate over the archive emulator, filegate over
// the content-manager stand-in, and a UDP listener. The request is placed,
// the movie copied from the archive, the copy locked before the play time,
// the lock expired and the request removed after its time-out; the
// datagrams, the stand-in's titles and the save file show each step.
#include "../main_server/system_test.h"
#include "catalogue.h"
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "koru_server.h"
#include "save_frame.h"
#include "stored_file.h"
#include "udp_listener.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBytes = 3 * 1048576 + 17;

// What the small video server holds before harbour is requested.
enum class Small {
  no,           // a large video server, empty
  empty,        // room for one movie, nothing stored
  old,          // room for one movie, taken by "old" (priority 0)
  old_archived  // the same, and "old" has a copy on the archive too
};

// The archive server and the video server registered, and the movie
// "harbour" with its copy on the archive. On a small video server
// harbour's weight is 0.5.
std::string catalogue_file(const std::string& archive_gateway, Small small = Small::no) {
  Catalogue cat;
  auto as = std::make_unique<StorageServer>();
  as->kind = ServerKind::archive;
  as->name = "tape1";
  as->reference = archive_gateway;
  auto vfs = std::make_unique<StorageServer>();
  vfs->kind = ServerKind::video;
  vfs->name = "vfs1";
  vfs->reference = "filegate";
  vfs->total_capacity = vfs->current_capacity = 1000;
  movie* m = cat.root->adopt_movie(std::make_unique<movie>("harbour"));
  m->set_access_rights(1, 0);
  MovieDescription d;
  d.name = "harbour";
  d.format = "MPEG1";
  d.info = "test clip";
  d.streams.resize(1);
  d.streams[0].info = "main";
  d.streams[0].speed = 1;
  d.streams[0].rate = 1500000;
  d.streams[0].playsize = StreamSize::of_bytes(kBytes);
  m->set_description(d);
  auto f = std::make_unique<StoredFile>("harbour");
  f->length = 3;
  f->movies.push_back(m);
  m->add_to_archive_list(as->add_file(std::move(f)));
  if (small != Small::no) {
    m->set_admin_weight(0.5f);
    vfs->total_capacity = 5;
    // Users may insert into /a.
    cat.root->adopt_subdir(std::make_unique<directory>("a", cat.root.get(), 0, 3));
  }
  if (small == Small::old || small == Small::old_archived) {
    movie* old = cat.root->adopt_movie(std::make_unique<movie>("old"));
    old->set_description(d);
    auto o = std::make_unique<StoredFile>("old");
    o->length = 3;
    o->movies.push_back(old);
    old->add_to_file_list(vfs->add_file(std::move(o)));
    if (small == Small::old_archived) {
      auto a = std::make_unique<StoredFile>("old");
      a->length = 3;
      a->movies.push_back(old);
      old->add_to_archive_list(as->add_file(std::move(a)));
    }
  }
  vfs->calculate_capacity();
  cat.servers.archives.push_back(std::move(as));
  cat.servers.videos.push_back(std::move(vfs));
  return format_state(cat);
}

std::vector<std::string> of_codes(const std::vector<std::string>& sent,
                                  const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const auto& d : sent)
    for (const auto& c : codes)
      if (d.find("\n" + c + "\n") != std::string::npos) out.push_back(d);
  return out;
}

// The stand-in's switches for the status-query cases, picked by test name
// (the stand-in must be up before filegate).
bed::ContentManager::Options standin_options() {
  bed::ContentManager::Options o;
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name == "AFailedStatusQueryLeavesTheRequestUnplaced") o.fail = {"cm_status=1"};
  if (name == "ASlowStatusQueryDoesNotHoldOtherClients") o.delay = {"cm_status=4000"};
  if (name == "AFixedRequestIsPlacedWhileTheStatusQuestionFails") o.fail = {"cm_status=1"};
  return o;
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct MainRoad : ::testing::Test {
  bed::NameServer names;
  bed::FtpArchive archive;
  std::string bytes = std::string(static_cast<std::size_t>(kBytes), '\0');
  std::unique_ptr<bed::Vaultgate> tape;
  bed::ContentManager cm{standin_options()};
  bed::Filegate video{names};
  UdpListener monitor;
  bed::KoruServer server{names};

  void SetUp() override {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4099);
    archive.put("harbour", bytes);
    tape = std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(archive),
                                            "gateways.tape1");
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nann:qJ:3:/\n");
    bed::write_file(server.path("filegate_save.conf"), catalogue_file(tape->name()));
  }
  void start(const std::string& conf) {
    bed::write_file(server.path("main_server.conf"), conf);
    ASSERT_TRUE(server.start({"KORU_LOOP_PERIOD=1", "KORU_UDP_HOST=127.0.0.1",
                              "KORU_UDP_PORT=" + std::to_string(monitor.port())}))
        << server.process().out();
  }
  // who inserts /a/own onto vfs1 and sends its bytes; back once its upload
  // is complete and its archive copy has ended, one way or the other.
  void insert_own(user_interface_ptr ui, const session_context& who) {
    const int port = bed::free_port();
    ASSERT_EQ(ms::outcome([&] { ui->insert_movie(who, ms::attributes("/a/own", bytes.size(), port)); }),
              "ok");
    const int fd = bed::connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(bed::send_all(fd, bytes));
    ::close(fd);
    const session_context root = ms::login(ui, "root", "");
    ASSERT_TRUE(bed::eventually([&] {
      movie_data_var d = ui->get_movie_info(root, "/a/own");
      return d->present_VFS.length() == 1 && d->present_VFS[0].file_stat == 0 &&
             server.process().out().find("end of thread copying file: /a/own") !=
                 std::string::npos;
    }, 30s)) << server.process().out();
  }
  // old's video copy is deleted and harbour takes its place; old keeps its
  // archive copy whole.
  void expect_old_gave_way_to_harbour(user_interface_ptr ui, const session_context& root) {
  ASSERT_TRUE(cm.wait_log("cm_title_delete name=\"old\"", 30s)) << server.process().out();
  EXPECT_TRUE(bed::eventually([&] {
    VFSdata_var now = ui->get_VFS_info(root, "vfs1");
    return now->files.length() == 1 && std::string(now->files[0].file_name.in()) == "harbour" &&
           now->files[0].file_stat == 0;
  }, 30s)) << server.process().out();
  EXPECT_EQ(cm.title("harbour"), bytes);
  movie_data_var d = ui->get_movie_info(root, "/old");
  ASSERT_EQ(d->present_AS.length(), 1u);
  EXPECT_EQ(ms::file_of(archive.root() + "/old"), bytes);
  }
};

TEST_F(MainRoad, OneRequestsWholeLife) {
  start("lock_interval 5\nrequest_timeout 2\nmaximum_lock_time 12\n");
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");

  // Locked about 5 s before the play time, removed 2 s after it; the lock
  // outlives the request and ends 12 s after it was set.
  EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 7)), 1);
  const auto sent = monitor.until(dgram("harbour", 1, "0"), 40000);
  EXPECT_EQ(of_codes(sent, {"0", "1", "5"}),
            (std::vector<std::string>{dgram("harbour", 1, "1"), dgram("harbour", 5, ""),
                                      dgram("harbour", 0, "Request outdated."),
                                      dgram("harbour", 1, "0")}))
      << server.process().out();
  EXPECT_FALSE(of_codes(sent, {"2"}).empty());  // the priorities of each cycle

  const std::string out = server.process().out();
  for (const char* step : {"Server vfs1 was chosen", "Downloading movie...",
                           "It's time to lock the movie.", "is locked for too long...",
                           "Request 1 outdated. Removing..."})
    EXPECT_NE(out.find(step), std::string::npos) << step;
  EXPECT_TRUE(cm.has_title("harbour"));
  EXPECT_EQ(cm.title("harbour"), bytes);
  // The copy stays, recorded on the video server, ready and unlocked. The
  // datagram goes out during the pass; its save is written as the pass ends.
  const std::string unlocked = "\t\t{ file_list\n\t\t\tharbour\n\t\t\t3\n\t\t\t0\n\t\t\t0\n";
  std::string saved;
  EXPECT_TRUE(bed::eventually([&] {
    saved = bed::read_file(server.path("filegate_save.conf"));
    return saved.find(unlocked) != std::string::npos;
  })) << saved;
  EXPECT_NE(saved.find("\t\t{ registration_list\n\t\t}\n"), std::string::npos);
  VFSdata_var info = ui->get_VFS_info(ms::login(ui, "root", ""), "vfs1");
  ASSERT_EQ(info->files.length(), 1u);
  EXPECT_EQ(info->files[0].file_stat, 0);
  server.stop();
}

// "old" keeps its copy on the archive, so its video copy gives way.
TEST_F(MainRoad, ASmallVideoServerEvictsALowerPriorityCopy) {
  cm.put_title("old", bytes);
  archive.put("old", bytes);
  bed::write_file(server.path("filegate_save.conf"),
                  catalogue_file(tape->name(), Small::old_archived));
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                              local(std::time(nullptr) + 600)),
            1);
  ASSERT_TRUE(cm.wait_log("cm_title_delete name=\"old\"", 20s)) << server.process().out();
  ASSERT_TRUE(bed::eventually([&] { return cm.has_title("harbour"); }, 20s));
  EXPECT_FALSE(cm.has_title("old"));
  const session_context root = ms::login(ui, "root", "");
  EXPECT_TRUE(bed::eventually([&] {
    VFSdata_var info = ui->get_VFS_info(root, "vfs1");
    return info->files.length() == 1 && std::string(info->files[0].file_name.in()) == "harbour" &&
           info->files[0].file_stat == 0;
  }));
  // Its archive copy stays, listed and stored.
  movie_data_var d = ui->get_movie_info(root, "/old");
  EXPECT_EQ(d->present_VFS.length(), 0u);
  ASSERT_EQ(d->present_AS.length(), 1u);
  EXPECT_STREQ(d->present_AS[0].server_name.in(), "tape1");
  EXPECT_EQ(ms::file_of(archive.root() + "/old"), bytes);
  server.stop();
}

// A movie a user other than root inserted has no archive copy: its video
// copy is its last one and never gives way, so the request for harbour
// finds no room and stays unplaced.
TEST_F(MainRoad, AUsersInsertedMovieKeepsItsOnlyCopy) {
  bed::write_file(server.path("filegate_save.conf"), catalogue_file(tape->name(), Small::empty));
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  insert_own(ui, ann);
  const session_context root = ms::login(ui, "root", "");
  ASSERT_EQ(movie_data_var(ui->get_movie_info(root, "/a/own"))->present_AS.length(), 0u);

  EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 600)), 1);
  ASSERT_TRUE(bed::eventually([&] {
    const std::string out = server.process().out();
    return out.find("Unable to choose proper VFS. Leaving this request...") != std::string::npos ||
           out.find("Server vfs1 was chosen") != std::string::npos;
  }, 20s)) << server.process().out();
  EXPECT_EQ(server.process().out().find("Server vfs1 was chosen"), std::string::npos)
      << server.process().out();
  EXPECT_EQ(cm.title("own"), bytes);
  EXPECT_FALSE(cm.has_title("harbour"));
  movie_data_var d = ui->get_movie_info(root, "/a/own");
  ASSERT_EQ(d->present_VFS.length(), 1u);
  EXPECT_STREQ(d->present_VFS[0].server_name.in(), "vfs1");
  request_manager::reservation_list_var q = ui->show_request_queue(ann);
  ASSERT_EQ(q->length(), 1u);
  EXPECT_STREQ(q[0].VFS_chosen.in(), "Not chosen");
  server.stop();
}

// The same movie inserted by root is copied to the archive: its video copy
// gives way to harbour, and its archive copy stays.
TEST_F(MainRoad, RootsInsertedMovieGivesWayAndKeepsItsArchiveCopy) {
  bed::write_file(server.path("filegate_save.conf"), catalogue_file(tape->name(), Small::empty));
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  const session_context root = ms::login(ui, "root", "");
  insert_own(ui, root);
  ASSERT_EQ(movie_data_var(ui->get_movie_info(root, "/a/own"))->present_AS.length(), 1u)
      << server.process().out();

  EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                              local(std::time(nullptr) + 600)),
            1);
  ASSERT_TRUE(cm.wait_log("cm_title_delete name=\"own\"", 20s)) << server.process().out();
  ASSERT_TRUE(bed::eventually([&] {
    VFSdata_var info = ui->get_VFS_info(root, "vfs1");
    return info->files.length() == 1 && std::string(info->files[0].file_name.in()) == "harbour" &&
           info->files[0].file_stat == 0;
  }, 20s)) << server.process().out();
  EXPECT_EQ(cm.title("harbour"), bytes);
  EXPECT_FALSE(cm.has_title("own"));
  movie_data_var d = ui->get_movie_info(root, "/a/own");
  EXPECT_EQ(d->present_VFS.length(), 0u);
  ASSERT_EQ(d->present_AS.length(), 1u);
  EXPECT_STREQ(d->present_AS[0].server_name.in(), "tape1");
  EXPECT_EQ(ms::file_of(archive.root() + "/own"), bytes);
  server.stop();
}

// Killed once the copy is locked: the request comes back from the save
// file with its chosen server, and the lock, which is not saved, is set
// again by the next cycle.
TEST_F(MainRoad, ARestartBringsTheRequestBackAndLocksAgain) {
  const std::string conf = "lock_interval 30\nrequest_timeout 60\nmaximum_lock_time 600\n";
  start(conf);
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 20)), 1);
  monitor.until(dgram("harbour", 1, "1"), 40000);
  // Killed once the copy is complete and locked (the end of the copy and the
  // lock are both saved).
  const session_context root = ms::login(ui, "root", "");
  ASSERT_TRUE(bed::eventually([&] {
    VFSdata_var info = ui->get_VFS_info(root, "vfs1");
    return info->files.length() == 1 && info->files[0].file_stat == 4;
  }));
  server.kill();
  start(conf);
  ui = ms::narrow(server);
  const auto again = monitor.until(dgram("harbour", 1, "1"), 40000);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back(), dgram("harbour", 1, "1"));
  request_manager::reservation_list_var q = ui->show_request_queue(ms::login(ui, "ann", ""));
  ASSERT_EQ(q->length(), 1u);
  EXPECT_EQ(q[0].request_id, 1);
  EXPECT_STREQ(q[0].VFS_chosen.in(), "vfs1");
  EXPECT_EQ(server.process().out().find("Downloading movie..."), std::string::npos);
  server.stop();
}

// The video server's status query fails: the server is marked invalid and
// the request is left without a server, nothing is copied.
TEST_F(MainRoad, AFailedStatusQueryLeavesTheRequestUnplaced) {
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 600)), 1);
  ASSERT_TRUE(cm.wait_log("cm_status -> status=1", 20s)) << cm.log();
  ASSERT_TRUE(server.process().wait_out("Unable to choose proper VFS. Leaving this request...", 20s))
      << server.process().out();
  VFSdata_var info = ui->get_VFS_info(ms::login(ui, "root", ""), "vfs1");
  EXPECT_EQ(info->sys_stat, 2);
  EXPECT_EQ(info->files.length(), 0u);
  request_manager::reservation_list_var q = ui->show_request_queue(ann);
  ASSERT_EQ(q->length(), 1u);
  EXPECT_STREQ(q[0].VFS_chosen.in(), "Not chosen");
  const std::string out = server.process().out();
  EXPECT_EQ(out.find("Server vfs1 was chosen"), std::string::npos);
  EXPECT_EQ(out.find("Downloading movie..."), std::string::npos);
  EXPECT_FALSE(cm.has_title("harbour"));
  server.stop();
}

// filegate stopped and started again under its name: the scheduler's
// status question reaches the new one, and the request is placed.
TEST_F(MainRoad, AStatusQuestionReachesTheVideoGatewayStartedAgain) {
  start("lock_interval 5\n");
  video.restart();
  user_interface_var ui = ms::narrow(server);
  EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                              local(std::time(nullptr) + 600)),
            1);
  ASSERT_TRUE(server.process().wait_out("Server vfs1 was chosen", 20s)) << server.process().out();
  EXPECT_TRUE(bed::eventually([&] { return cm.has_title("harbour") && cm.title("harbour") == bytes; },
                              30s))
      << server.process().out();
  server.stop();
}

// Where the video gateway's name names no video gateway any more (unbound,
// or bound to the archive gateway), the status question fails as it did:
// the server is marked invalid and the request stays unplaced.
TEST_F(MainRoad, AStatusQuestionFailsWhereTheNameNamesNoVideoGateway) {
  struct Case {
    const char* what;
    std::function<void()> name_now;
    const char* line;  // what the look-up found
  } cases[] = {
      {"unbound", [] {}, "Object not found"},
      {"bound to the archive gateway",
       [&] {
         CORBA::Object_var other = tape->entry();
         names.root()->rebind(bed::simple_name(video.name()), other.in());
       },
       "filegate names no VFS_proxy gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bed::write_file(server.path("filegate_save.conf"), catalogue_file(tape->name()));
    start("lock_interval 5\n");
    if (HasFatalFailure()) return;
    video.stop();
    c.name_now();
    user_interface_var ui = ms::narrow(server);
    const session_context ann = ms::login(ui, "ann", "");
    EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 600)), 1);
    ASSERT_TRUE(server.process().wait_out("Unable to choose proper VFS. Leaving this request...", 20s))
        << server.process().out();
    const std::string out = server.process().out();
    EXPECT_NE(out.find("The gateway filegate is gone: looking its name up again\n" +
                       std::string(c.line) + "\n"),
              std::string::npos)
        << out;
    VFSdata_var info = ui->get_VFS_info(ms::login(ui, "root", ""), "vfs1");
    EXPECT_EQ(info->sys_stat, 2);
    EXPECT_EQ(out.find("Server vfs1 was chosen"), std::string::npos);
    EXPECT_FALSE(cm.has_title("harbour"));
    server.stop();
    // The gateway back under its own name, for the next case's start.
    try {
      names.root()->unbind(bed::simple_name(video.name()));
    } catch (const CosNaming::NamingContext::NotFound&) {
    }
    video.restart();
  }
}

// "old" keeps its copy on the archive, but while the archive's gateway is
// stopped that copy can't be read: old's video copy is its only readable
// one and stays, and harbour waits. Once the gateway is started again
// under its name, the video copy gives way.
TEST_F(MainRoad, AnArchiveCopyCountsOnlyWhileItsGatewayAnswers) {
  cm.put_title("old", bytes);
  archive.put("old", bytes);
  bed::write_file(server.path("filegate_save.conf"),
                  catalogue_file(tape->name(), Small::old_archived));
  start("lock_interval 5\n");
  tape->stop();
  user_interface_var ui = ms::narrow(server);
  EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                              local(std::time(nullptr) + 600)),
            1);
  ASSERT_TRUE(server.process().wait_out("Unable to choose proper VFS. Leaving this request...", 20s))
      << server.process().out();
  EXPECT_TRUE(cm.has_title("old"));
  const session_context root = ms::login(ui, "root", "");
  VFSdata_var info = ui->get_VFS_info(root, "vfs1");
  ASSERT_EQ(info->files.length(), 1u);
  EXPECT_STREQ(info->files[0].file_name.in(), "old");

  tape->restart();
  expect_old_gave_way_to_harbour(ui, root);
  server.stop();
}

// "old" keeps its copy on the archive, but that copy stands in for old's
// video copy only in a pass in which the archive said it holds it, of the
// size its record names (3 MB: 3 MB to 4 MB less a byte). Its gateway
// answering is not enough: vaultgate answers while its archive is stopped.
// Until the archive holds old whole, old's video copy stays and harbour
// waits; then it gives way.
TEST_F(MainRoad, AnArchiveCopyCountsOnlyWhereItsArchiveSaysItHoldsIt) {
  cm.put_title("old", bytes);
  archive.put("old", bytes);
  bed::write_file(server.path("filegate_save.conf"),
                  catalogue_file(tape->name(), Small::old_archived));
  start("lock_interval 5\n");
  archive.stop();
  user_interface_var ui = ms::narrow(server);
  const session_context root = ms::login(ui, "root", "");
  EXPECT_EQ(ui->request_movie(ms::login(ui, "ann", ""), "/harbour",
                              local(std::time(nullptr) + 600)),
            1);
  const std::string head =
      "The copy old on archive server tape1 counts as no movie's other copy in this pass: ";
  struct State {
    const char* what;
    std::function<void()> make;
    const char* why;  // the pass's line
  } states[] = {
      {"the archive stopped, its gateway up", [] {}, "its server did not say that it holds it"},
      {"the archive without old",
       [&] {
         archive.restart();
         ASSERT_EQ(::unlink((archive.root() + "/old").c_str()), 0);
       },
       "its server holds no file of that name"},
      {"old of 4 MB on the archive",
       [&] { archive.put("old", bytes + std::string(1048576, 'x')); },
       "its server holds it at another size than its record's 3 MB"},
      {"old of 3 MB less a byte on the archive",
       [&] { archive.put("old", bytes.substr(0, 3 * 1048576 - 1)); },
       "its server holds it at another size than its record's 3 MB"},
  };
  for (const State& st : states) {
    SCOPED_TRACE(st.what);
    st.make();
    if (HasFatalFailure()) return;
    const std::size_t from = server.process().out().size();
    // The placement pass of a cycle that began after the change: harbour
    // waits, and the pass said why old's archive copy counted for nothing.
    std::size_t cycle = std::string::npos;
    ASSERT_TRUE(bed::eventually([&] {
      const std::string out = server.process().out();
      cycle = out.find("Handling request 1 for movie harbour\nUpdating priority", from);
      return cycle != std::string::npos &&
             (out.find("Unable to choose proper VFS. Leaving this request...", cycle) !=
                  std::string::npos ||
              out.find("Server vfs1 was chosen", cycle) != std::string::npos);
    }, 30s)) << server.process().out().substr(from);
    const std::string out = server.process().out();
    EXPECT_NE(out.find(head + st.why, cycle), std::string::npos) << out.substr(cycle);
    EXPECT_EQ(out.find("Server vfs1 was chosen", cycle), std::string::npos) << out.substr(cycle);
    EXPECT_TRUE(cm.has_title("old"));
    VFSdata_var info = ui->get_VFS_info(root, "vfs1");
    ASSERT_EQ(info->files.length(), 1u);
    EXPECT_STREQ(info->files[0].file_name.in(), "old");
  }

  // Whole again (3 MB and 17 bytes, as before): the video copy gives way.
  archive.put("old", bytes);
  expect_old_gave_way_to_harbour(ui, root);
  server.stop();
}

// A pass whose only placement is a request for a named server asks no
// video server for its figures (only a choice weighs them), so a content
// manager whose status question fails leaves that server valid, and the
// request is downloaded there.
TEST_F(MainRoad, AFixedRequestIsPlacedWhileTheStatusQuestionFails) {
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  EXPECT_EQ(ui->request_movie_on(ann, "/harbour", local(std::time(nullptr) + 600), "vfs1"), 1);
  EXPECT_TRUE(bed::eventually([&] { return cm.has_title("harbour") && cm.title("harbour") == bytes; },
                              30s))
      << server.process().out();
  const std::string out = server.process().out();
  EXPECT_NE(out.find("Trying to download it there\nDownloading movie..."), std::string::npos) << out;
  EXPECT_EQ(out.find("Unable to download it on requested server"), std::string::npos) << out;
  VFSdata_var info = ui->get_VFS_info(ms::login(ui, "root", ""), "vfs1");
  EXPECT_EQ(info->sys_stat, 0);
  server.stop();
}

// The scheduler asks for the bandwidths without the lock: while the slow
// status query is pending, another client is answered.
TEST_F(MainRoad, ASlowStatusQueryDoesNotHoldOtherClients) {
  start("lock_interval 5\n");
  user_interface_var ui = ms::narrow(server);
  const session_context ann = ms::login(ui, "ann", "");
  const size_t before = count_of(cm.log(), "cm_status ");
  EXPECT_EQ(ui->request_movie(ann, "/harbour", local(std::time(nullptr) + 600)), 1);
  // Pass 3 of the first cycle is done; pass 4 asks next.
  ASSERT_TRUE(server.process().wait_out("Updating priority", 20s)) << server.process().out();
  const session_context root = ms::login(ui, "root", "");
  system_manager::server_names_var names_seen = ui->show_all_VFS(root);
  ASSERT_EQ(names_seen->length(), 1u);
  EXPECT_EQ(count_of(cm.log(), "cm_status "), before) << cm.log();  // still pending
  EXPECT_EQ(server.process().out().find("No system chosen yet"), std::string::npos);
  // The query answers in the end and the request is placed.
  ASSERT_TRUE(cm.wait_log("cm_status ", 20s));
  EXPECT_TRUE(server.process().wait_out("Server vfs1 was chosen", 20s)) << server.process().out();
  server.stop();
}

}  // namespace
