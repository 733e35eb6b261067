// request_ops_test.cpp -- koru_server end to end: registering, cancelling
// and listing play requests with their refusals and datagrams, requests
// that survive a restart, and the scheduler thread (with a short period)
// removing an outdated request.
#include "../main_server/server_client.h"
#include "../main_server/catalogue_fixture.h"
#include "koru_server.h"
#include "save_frame.h"
#include "udp_listener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>

namespace {

using ms::outcome;

// One user per line, with the user id as the third field; bob's 4 is the owner id given to the
// movies below. Every login in these tests uses an empty password.
const char* const kUsers = "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:4:/\n";

// Root readable by all; "open" (bob's, readable) and "shut" (bob's, no
// rights); one video server whose gateway is not running.
std::string catalogue_file() {
  // Builds the catalogue in memory and formats it as save text, which SetUp writes as
  // filegate_save.conf for the server to load at start. No movie here gets a stored file, so
  // nothing in this catalogue can be locked.
  Catalogue cat;
  ms::add_video_server(cat, "vfs1", "gateways.vfs1", 100);
  for (const auto& [name, rights] : {std::pair{"open", 1}, std::pair{"shut", 0}}) {
    movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
    m->set_owner_id(4, 0);
    m->set_access_rights(rights, 0);
  }
  return format_state(cat);
}

// Members are built in declaration order, so the name server exists before the Koru server that is
// given it. The monitor receives the datagrams the server sends.
struct Requests : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;
  UdpListener monitor;

  // Each start points the server's UDP output at the monitor's port through the environment, after
  // any variables the test passes. ui is narrowed again because a restart is a new process.
  void start(std::vector<std::string> env = {}) {
    env.push_back("KORU_UDP_HOST=127.0.0.1");
    env.push_back("KORU_UDP_PORT=" + std::to_string(monitor.port()));
    ASSERT_TRUE(server.start(env)) << server.process().out() << server.process().err();
    ui = ms::narrow(server);
  }
  // Runs before each test body, so a test that needs another catalogue or configuration overwrites
  // these files before calling start.
  void SetUp() override {
    bed::write_file(server.path("user_data_file"), kUsers);
    bed::write_file(server.path("filegate_save.conf"), catalogue_file());
  }
  void TearDown() override {
    // The server's output is printed only for a failed test. stop still runs when a failed ASSERT
    // ended the body early.
    if (HasFailure()) std::cerr << server.process().out();
    server.stop();
  }
};

TEST_F(Requests, RegisterCancelListAndRestart) {
  start();
  session_context ann = ms::login(ui, "ann", ""), root = ms::login(ui, "root", "");
  const std::time_t now = std::time(nullptr);
  const req_time soon = local(now + 601);  // a length of 41 even a second later

  EXPECT_EQ(ui->request_movie(ann, "/open", soon), 1);
  const auto sent = monitor.until(dgram("open", 3, "41"));
  ASSERT_EQ(sent.size(), 10u);  // nine of the configuration, then the length
  EXPECT_EQ(sent[0], dgram("", 10, "300"));
  EXPECT_EQ(ui->request_movie_on(ann, "open", local(now + 900), "vfs1"), 2);
  // Cancelling frees id 1 and sends the movie a datagram with the reason. until waits for that
  // datagram, and it must be the last one received.
  EXPECT_EQ(ui->cancel_request(ann, 1), 0);
  EXPECT_EQ(monitor.until(dgram("open", 0, "Request cancelled by a user")).back(),
            dgram("open", 0, "Request cancelled by a user"));
  EXPECT_EQ(ui->request_movie(root, "/shut", soon), 1);  // the lowest free id again

  // An absolute time with every field 0 is refused as past, just like a time five seconds ago.
  const req_time zero{RTYPE_ABSOLUTE, 0, 0, 0, 0, 0, 0};
  struct Case {
    std::function<void()> call;
    std::string reason;
  } refusals[] = {
      {[&] { ui->request_movie(ann, "/open", zero); }, "Sorry, can't lock movies in the past..."},
      {[&] { ui->request_movie(ann, "/open", local(now - 5)); },
       "Sorry, can't lock movies in the past..."},
      {[&] { ui->request_movie(ann, "/none", soon); },
       "Movie doesn't exist or you have no permission to access it"},
      {[&] { ui->request_movie(ann, "/shut", soon); },
       "Sorry, you have no permission to request this movie..."},
      {[&] { ui->request_movie_on(ann, "/open", soon, ""); },
       "Can't identify the requested destination system..."},
      {[&] { ui->cancel_request(ann, 1); }, "You have no permission to cancel this request"},
      {[&] { ui->cancel_request(ann, 7); }, "Can't find this request!"},
  };
  // outcome runs the call and returns the refusal's reason text, or "ok" on success. Cancelling id
  // 1 is refused because id 1 now belongs to root's request on /shut; no request was ever given id
  // 7.
  for (const auto& c : refusals) EXPECT_EQ(outcome(c.call), c.reason);

  // Flattens each reservation into id, movie, requestor, chosen server, choice status and play
  // year-minute, in the order the server returns them.
  auto queue = [&] {
    request_manager::reservation_list_var q = ui->show_request_queue(ann);
    std::vector<std::string> out;
    for (CORBA::ULong k = 0; k < q->length(); ++k) {
      const reservation& r = q[k];
      out.push_back(std::to_string(r.request_id) + " " + r.moviename.in() + " " +
                    r.requestor.in() + " " + r.VFS_chosen.in() + " " +
                    std::to_string(r.choice_status) + " " + std::to_string(r.play_time.year) +
                    "-" + std::to_string(r.play_time.minute));
    }
    return out;
  };
  const std::string y = std::to_string(soon.year);
  // Request 2 was made on vfs1, so it shows that server and status 1. Root's request 1 has no
  // server yet and shows Not chosen with status 0.
  const std::vector<std::string> want = {
      "2 open ann vfs1 1 " + std::to_string(soon.year) + "-" + std::to_string(local(now + 900).minute),
      "1 shut root Not chosen 0 " + y + "-" + std::to_string(soon.minute)};
  EXPECT_EQ(queue(), want);

  // The file is read before stopping, and after the restart it must be byte for byte the same, so
  // the restart leaves it unchanged.
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  ASSERT_EQ(server.stop(), 0);
  start();
  ann = ms::login(ui, "ann", "");  // sessions are not saved
  EXPECT_EQ(queue(), want);  // the movies' order: open's before shut's
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), saved);
}

// Request 3 plays half an hour before 1 and 2. Request 2 was made after 1 for the same time, so it
// comes before it, giving 3, 2, 1 in the movie's own list.
TEST_F(Requests, AMoviesRequestsStandNewestFirstAmongEqualTimesEachFieldTraced) {
  start();
  const session_context ann = ms::login(ui, "ann", ""), bob = ms::login(ui, "bob", "");
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(ui->request_movie(ann, "/open", local(now + 3600)), 1);
  EXPECT_EQ(ui->request_movie_on(bob, "/open", local(now + 3600), "vfs1"), 2);
  EXPECT_EQ(ui->request_movie(ann, "/open", local(now + 1800)), 3);
  auto movie_order = [&] {
    movie_data_var d = ui->get_movie_info(ann, "/open");
    std::vector<long> ids;
    for (CORBA::ULong k = 0; k < d->res_list.length(); ++k) ids.push_back(d->res_list[k].request_id);
    return ids;
  };
  // Taking the output's size now means only what get_movie_info traces is searched.
  const std::size_t from = server.process().out().size();
  EXPECT_EQ(movie_order(), (std::vector<long>{3, 2, 1}));
  const std::string traced = server.process().out().substr(from);
  for (const char* lines : {"Request id: 3\nRequestor: ann\nPlay time: ",
                            "Request id: 2\nRequestor: bob\nPlay time: ",
                            "\nVFS chosen: vfs1\nChoice status: 1\nMovie name: open\n"
                            "Request id: 1\nRequestor: ann\nPlay time: ",
                            "\nVFS chosen: Not chosen\nChoice status: 0\nMovie name: open\n"
                            "<<get_movie_info>> about /open called\n"})
    EXPECT_NE(traced.find(lines), std::string::npos) << lines << "\n--- in ---\n" << traced;
  // The count is seven lines for each of the three reservations plus one for the call itself, so
  // any extra or missing trace line changes it.
  EXPECT_EQ(std::count(traced.begin(), traced.end(), '\n'), 7 * 3 + 1) << traced;

  // The queue keeps the requests in the order they were made, unlike the movie's list.
  request_manager::reservation_list_var q = ui->show_request_queue(ann);  // the queue's own order
  ASSERT_EQ(q->length(), 3u);
  EXPECT_EQ(q[0u].request_id, 1);
  EXPECT_EQ(q[2u].request_id, 3);

  ASSERT_EQ(server.stop(), 0);
  start();
  const session_context again = ms::login(ui, "ann", "");
  movie_data_var d = ui->get_movie_info(again, "/open");
  ASSERT_EQ(d->res_list.length(), 3u);
  // The movie's newest-first order survives the restart.
  EXPECT_EQ(d->res_list[0u].request_id, 3);
  EXPECT_EQ(d->res_list[1u].request_id, 2);

  // Without the user file every lookup gives the same reason.
  ASSERT_EQ(::unlink(server.path("user_data_file").c_str()), 0);
  // With the user file gone, both calls are refused with the same reason. The delete would free
  // the result only if a call had succeeded.
  EXPECT_EQ(outcome([&] { delete ui->show_request_queue(again); }), "Can't open user data file!");
  EXPECT_EQ(outcome([&] { delete ui->get_movie_info(again, "/open"); }),
            "Can't open user data file!");
}

TEST_F(Requests, TheSchedulerRemovesAnOutdatedRequest) {
  // A request timeout of 1 in the configuration and a loop period of 1 in the environment let the
  // scheduler reach the request while the test waits.
  bed::write_file(server.path("main_server.conf"), "request_timeout 1\n");
  start({"KORU_LOOP_PERIOD=1"});
  const session_context ann = ms::login(ui, "ann", "");
  // The play time is one second away, and the catalogue holds no stored file of the movie to copy
  // from.
  EXPECT_EQ(ui->request_movie(ann, "/open", local(std::time(nullptr) + 1)), 1);
  const auto sent = monitor.until(dgram("open", 0, "Request outdated."));
  ASSERT_GE(sent.size(), 2u);
  // The datagram just before the outdated notice is the status-5 one for the same movie, with
  // empty text.
  EXPECT_EQ(sent[sent.size() - 2], dgram("open", 5, ""));
  EXPECT_TRUE(server.process().wait_out("Request 1 outdated. Removing...\n"));
  // The placement passes before it found nothing to copy from.
  EXPECT_NE(server.process().out().find("Unable to choose proper VFS. Leaving this request..."),
            std::string::npos);
  request_manager::reservation_list_var q = ui->show_request_queue(ann);
  EXPECT_EQ(q->length(), 0u);
}

TEST_F(Requests, ARemovedMovieLeavesTheQueueAndLocksNeedACopy) {
  start({"KORU_LOOP_PERIOD=1"});
  const session_context bob = ms::login(ui, "bob", "");
  const req_time later = local(std::time(nullptr) + 3600);
  // bob owns /shut, so his request is accepted even though the movie grants no rights.
  EXPECT_EQ(ui->request_movie(bob, "/shut", later), 1);
  // The movie's own description lists its request.
  movie_data_var info = ui->get_movie_info(bob, "/shut");
  ASSERT_EQ(info->res_list.length(), 1u);
  EXPECT_EQ(info->res_list[0].request_id, 1);
  EXPECT_EQ(std::string(info->res_list[0].requestor.in()), "bob");

  struct Case {
    std::function<void()> call;
    std::string reason;
  } refusals[] = {
      {[&] { ui->lock_movie(bob, "/shut", later); }, "Cannot find instance ready to lock"},
      {[&] { ui->lock_movie_on(bob, "/shut", later, "vfs1"); },
       "Can't find the movie instance on this VFS"},
      {[&] { ui->lock_movie_on(bob, "/shut", later, "vfs9"); },
       "Can't find proper Virtual File System"},
      {[&] { ui->lock_movie(bob, "/none", later); }, "Movie not found (invalid path?)"},
      {[&] { ui->unlock_movie(bob, "/shut"); }, "This movie is not locked"},
      {[&] { ui->unlock_movie_on(bob, "/shut", "vfs1"); },
       "Can't find the movie instance on this VFS"},
  };
  // /shut has no stored file, so locking by choice or on vfs1 finds no instance, vfs9 names no
  // server, and neither unlock has anything to undo.
  for (const auto& c : refusals) EXPECT_EQ(outcome(c.call), c.reason);

  EXPECT_EQ(ui->remove_movie(ms::login(ui, "root", ""), "/shut"), 0);  // the root is root's
  // Removing the movie drops its request: the monitor sees the status-5 datagram and then the
  // notice, and bob's queue is empty afterwards.
  const auto sent = monitor.until(dgram("shut", 0, "Movie associated to request disappeared."));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], dgram("shut", 5, ""));
  request_manager::reservation_list_var q = ui->show_request_queue(bob);
  EXPECT_EQ(q->length(), 0u);
}

// bob's "open" (readable) and "shut" (no rights), each with a copy on
// vfs1, and "/pub", where everyone may write.
std::string rights_catalogue() {
  Catalogue cat;
  StorageServer* vfs1 = &ms::add_video_server(cat, "vfs1", "gateways.vfs1", 100);
  cat.root->create_subdir("pub", 0, kReadAccess | kWriteAccess);
  for (const auto& [name, rights] : {std::pair{"open", 1}, std::pair{"shut", 0}}) {
    movie* m = cat.root->adopt_movie(std::make_unique<movie>(name));
    m->set_owner_id(4, 0);
    m->set_access_rights(rights, 0);
    // Each stored file and its movie are linked both ways, through set_associated_movie and
    // add_to_file_list, so each movie has one instance on vfs1 to lock or copy from.
    StoredFile* f = vfs1->add_file(std::make_unique<StoredFile>(name));
    f->set_associated_movie(m, 0, 0);
    m->add_to_file_list(f);
  }
  return format_state(cat);
}

TEST_F(Requests, CopyingAndLockingNeedTheRightToRead) {
  bed::write_file(server.path("filegate_save.conf"), rights_catalogue());
  start();
  const session_context ann = ms::login(ui, "ann", ""), bob = ms::login(ui, "bob", ""),
                        root = ms::login(ui, "root", "");
  const req_time later = local(std::time(nullptr) + 3600);
  const std::string before = bed::read_file(server.path("filegate_save.conf"));
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string reason;
  } refusals[] = {
      {"copy", [&] { ui->copy_movie(ann, "/shut", "/pub/mine", false); },
       "You have no permission to copy this movie"},
      {"lock", [&] { ui->lock_movie(ann, "/shut", later); },
       "You have no permission to lock this movie"},
      {"lock on", [&] { ui->lock_movie_on(ann, "/shut", later, "vfs1"); },
       "You have no permission to lock this movie"},
  };
  for (const auto& c : refusals) EXPECT_EQ(outcome(c.call), c.reason) << c.what;
  // Every refused call leaves the save file as it was.
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), before);  // nothing was saved

  // Root pins bob's private movie; ann may not unpin it, its owner may.
  EXPECT_EQ(outcome([&] { ui->lock_movie_on(root, "/shut", later, "vfs1"); }), "ok");
  // After root locks the only copy of /shut, ann is refused by both unlock forms, while bob, the
  // owner, may unlock it.
  EXPECT_EQ(outcome([&] { ui->unlock_movie(ann, "/shut"); }),
            "You have no permission to unlock this movie");
  EXPECT_EQ(outcome([&] { ui->unlock_movie_on(ann, "/shut", "vfs1"); }),
            "You have no permission to unlock this movie");
  EXPECT_EQ(outcome([&] { ui->unlock_movie_on(bob, "/shut", "vfs1"); }), "ok");

  // The read bit opens all of it to others; the copy is the copier's.
  EXPECT_EQ(outcome([&] { ui->copy_movie(ann, "/open", "/pub/mine", false); }), "ok");
  // The new movie under /pub belongs to ann, who made the copy.
  movie_data_var mine = ui->get_movie_info(ann, "/pub/mine");
  EXPECT_STREQ(mine->cd.owner.in(), "ann");
  // Each lock form is undone by the other unlock form, and every step succeeds because ann may
  // read /open.
  EXPECT_EQ(outcome([&] { ui->lock_movie(ann, "/open", later); }), "ok");
  EXPECT_EQ(outcome([&] { ui->unlock_movie_on(ann, "/open", "vfs1"); }), "ok");
  EXPECT_EQ(outcome([&] { ui->lock_movie_on(ann, "/open", later, "vfs1"); }), "ok");
  EXPECT_EQ(outcome([&] { ui->unlock_movie(ann, "/open"); }), "ok");
  // Root copies /shut even though the movie grants no rights.
  EXPECT_EQ(outcome([&] { ui->copy_movie(root, "/shut", "/pub/root", false); }), "ok");
}

// A caller who may not read the movie still reads the refusal of the
// designed check that stops the call first; the right to read is asked
// only where all of those have passed.
TEST_F(Requests, TheDesignedRefusalsComeBeforeTheRightToRead) {
  // A copy is checked in this order: the right to write the target directory, the right to remove
  // a movie being replaced, the name already in use, and only then the right to read the source. A
  // lock checks the server and the time before the right to read.
  bed::write_file(server.path("filegate_save.conf"), rights_catalogue());
  start();
  const session_context ann = ms::login(ui, "ann", ""), root = ms::login(ui, "root", "");
  const std::time_t now = std::time(nullptr);
  const req_time later = local(now + 3600), past = local(now - 3600);
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string reason;
  };
  const Case unlocked[] = {
      {"copy into a directory ann may not write",
       [&] { ui->copy_movie(ann, "/shut", "/mine", false); },
       "You have no permission to insert new movie"},
      {"brutal copy over a movie there", [&] { ui->copy_movie(ann, "/shut", "/open", true); },
       "You have no permission to remove old movie"},
      {"copy onto a name in use", [&] { ui->copy_movie(ann, "/shut", "/open", false); },
       "File already exists"},
      {"copy where all else passes", [&] { ui->copy_movie(ann, "/shut", "/pub/mine", false); },
       "You have no permission to copy this movie"},
      {"unlock, nothing locked", [&] { ui->unlock_movie(ann, "/shut"); },
       "This movie is not locked"},
      {"unlock on, no such server", [&] { ui->unlock_movie_on(ann, "/shut", "vfs9"); },
       "Can't find proper Virtual File System"},
      {"unlock on, not locked", [&] { ui->unlock_movie_on(ann, "/shut", "vfs1"); },
       "This movie instance isn't locked"},
      {"lock on, no such server", [&] { ui->lock_movie_on(ann, "/shut", later, "vfs9"); },
       "Can't find proper Virtual File System"},
      {"lock on, in the past", [&] { ui->lock_movie_on(ann, "/shut", past, "vfs1"); },
       "Can't lock file for movies in the past"},
      {"lock where all else passes", [&] { ui->lock_movie(ann, "/shut", later); },
       "You have no permission to lock this movie"},
  };
  const std::string before = bed::read_file(server.path("filegate_save.conf"));
  for (const auto& c : unlocked) EXPECT_EQ(outcome(c.call), c.reason) << c.what;
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), before) << "nothing was saved";

  // Root locks the only copy, which changes which refusal comes first in the table below.
  ASSERT_EQ(outcome([&] { ui->lock_movie_on(root, "/shut", later, "vfs1"); }), "ok");
  // lock without a server now finds no free copy, and lock_on finds the copy locked. unlock now
  // has something to undo and so reaches the right-to-read check.
  const Case locked[] = {
      {"lock, no copy left to lock", [&] { ui->lock_movie(ann, "/shut", later); },
       "Cannot find instance ready to lock"},
      {"lock on, locked already", [&] { ui->lock_movie_on(ann, "/shut", later, "vfs1"); },
       "This movie instance is already locked"},
      {"unlock where all else passes", [&] { ui->unlock_movie(ann, "/shut"); },
       "You have no permission to unlock this movie"},
  };
  for (const auto& c : locked) EXPECT_EQ(outcome(c.call), c.reason) << c.what;
}

}  // namespace
