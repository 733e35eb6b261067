// operations_golden_test.cpp -- the main server's trace lines of the
// directory, request, login and lock operations, as koru_server writes them
// end to end, compared with the golden traces in traces/. Each call's lines
// are followed by its answer, marked "--"; the times of registration (the
// clock's) are masked, the play and lock times are the calls' own.
#include "catalogue_fixture.h"
#include "golden.h"
#include "save_frame.h"
#include "server_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ms::outcome;

const char* const kUsers = "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:4:/\neve:qJ:5:/\n";

// /harbour (bob's, readable) with a copy on vfs1, whose gateway is not
// bound; /attic (root's, readable) holding ghost, whose owner is no user.
std::string catalogue_file() {
  // The catalogue is built in memory and turned by format_state into the save file the server
  // loads when it starts, so every test begins from this same state.
  Catalogue cat;
  // vfs1 is added under the gateway name "gateways.vfs1". No object is bound under that name, so
  // any operation that must reach vfs1 gets no answer from it.
  StorageServer* vfs1 = &ms::add_video_server(cat, "vfs1", "gateways.vfs1", 100);
  movie* harbour = cat.root->adopt_movie(std::make_unique<movie>("harbour"));
  // Owner 4 matches bob's third field in kUsers, which is why /harbour is listed as bob's.
  harbour->set_owner_id(4, 0);
  harbour->set_access_rights(kReadAccess, 0);
  // The copy is linked both ways, to its movie and onto the movie's file list, so the saved
  // catalogue shows /harbour with one copy on vfs1.
  StoredFile* f = vfs1->add_file(std::make_unique<StoredFile>("harbour"));
  f->set_associated_movie(harbour, 0, 1);
  harbour->add_to_file_list(f);
  vfs1->calculate_capacity();
  // create_subdir's result is not used here; get_subdir then fetches the new directory so ghost
  // can be adopted into it.
  cat.root->create_subdir("attic", 0, kReadAccess);
  directory* attic = cat.root->get_subdir("attic", 0);
  movie* ghost = attic->adopt_movie(std::make_unique<movie>("ghost"));
  // No line of kUsers has 9, so any listing of /attic meets an owner it cannot name; the last
  // Directories step depends on that.
  ghost->set_owner_id(9, 0);
  return format_state(cat);
}

// Builds an absolute request time from its six fields in the order given, so at(2099, 6, 15, 12,
// 30, 0) is 12:30:00 on 15 June 2099.
req_time at(short year, short month, short day, short hour, short minute, short second) {
  return {RTYPE_ABSOLUTE, year, month, day, hour, minute, second};
}
// kLock is half an hour before kPlay, and both fall in 2099 so they are in the future whenever the
// tests run. kZero is sent where a call is given no time at all.
const req_time kPlay = at(2099, 6, 15, 12, 30, 0);
const req_time kLock = at(2099, 6, 15, 12, 0, 0);
const req_time kZero = at(0, 0, 0, 0, 0, 0);

// The entries of a listing: movies, then directories.
std::string listed(const dir_contents& d) {
  // Each movie is written as " movie <name> <owner> <permissions>", then each subdirectory as "
  // dir ...". A listing with one movie and no directories therefore yields a single " movie"
  // entry.
  std::string out;
  for (CORBA::ULong k = 0; k < d.movies.length(); ++k)
    out += std::string(" movie ") + d.movies[k].name.in() + " " + d.movies[k].owner.in() + " " +
           std::to_string(d.movies[k].permissions);
  for (CORBA::ULong k = 0; k < d.subdirs.length(); ++k)
    out += std::string(" dir ") + d.subdirs[k].name.in() + " " + d.subdirs[k].owner.in() + " " +
           std::to_string(d.subdirs[k].permissions);
  return out;
}

// A path the server answered, as the transcript shows it.
std::string path(char* answered) { return " " + std::string(CORBA::String_var(answered).in()); }

// One call: shown gets what it returned, when the transcript shows that.
struct Step {
  // The label written after "-- " in the transcript.
  const char* what;
  // Runs the remote call. It sets shown only for calls whose return value belongs in the golden
  // trace.
  std::function<void(std::string& shown)> call;
};

// Each test gets a fresh server with the same users and catalogue. All four users are logged in
// during SetUp, so their login lines open every transcript.
struct Operations : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;
  session_context root{}, ann{}, bob{}, eve{};
  // The offset in the server's output up to which lines are already in the transcript.
  std::size_t from = 0;
  // Each run call appends to it; expect_golden masks it and compares it.
  std::string transcript;

  void SetUp() override {
    bed::write_file(server.path("user_data_file"), kUsers);
    bed::write_file(server.path("filegate_save.conf"), catalogue_file());
    ASSERT_TRUE(server.start()) << server.process().out();
    ui = ms::narrow(server);
    // from is taken after the start, so start-up output never reaches the transcript and only the
    // lines of calls do.
    from = server.process().out().size();
    run({{"login root", [&](auto&) { root = ms::login(ui, "root", ""); }},
         {"login ann", [&](auto&) { ann = ms::login(ui, "ann", ""); }},
         {"login bob", [&](auto&) { bob = ms::login(ui, "bob", ""); }},
         {"login eve", [&](auto&) { eve = ms::login(ui, "eve", ""); }}});
  }
  // Stopping here also runs when an expectation has failed, so no server is left over for the next
  // test.
  void TearDown() override { server.stop(); }

  // Each call's lines as the server wrote them (a request writes all of
  // its lines before it answers), then its answer and what it returned.
  void run(const std::vector<Step>& steps) {
    // The steps run in order, and each one sees the state left by those before it.
    for (const Step& s : steps) {
      std::string shown;
      // outcome turns whatever the call did, a normal return or a refusal, into the answer text. A
      // call that throws leaves shown empty.
      const std::string answer = outcome([&] { s.call(shown); });
      const std::string out = server.process().out();
      // Only the output since from is taken. If 120 characters were already taken and the call
      // wrote 40 more, substr(120) takes those 40, and from then becomes 160.
      transcript += out.substr(from) + "-- " + s.what + ": " + answer + shown + "\n";
      from = out.size();
    }
  }
  void expect_golden(const std::string& name) const {
    // The clock-based values after the registration and request labels are replaced with <NOW>, so
    // the golden file stays the same from run to run.
    golden::expect_golden(
        name, golden::masked_rest(transcript, {"Registration time: ", "Request time: "}, "<NOW>"));
  }
};

TEST_F(Operations, Directories) {
  // The steps form one story. films is created, renamed to movies, given to ann, then changed by
  // ann and bob. Moving or removing a step changes the answers of the steps after it.
  run({
      {"get_current_path", [&](auto& shown) { shown = path(ui->get_current_path(root)); }},
      {"create_dir films", [&](auto&) { ui->create_dir(root, "films"); }},
      {"create_dir films again", [&](auto&) { ui->create_dir(root, "films"); }},
      {"create_dir films/", [&](auto&) { ui->create_dir(root, "films/"); }},
      {"create_dir none/x", [&](auto&) { ui->create_dir(root, "none/x"); }},
      {"change_dir films", [&](auto& shown) { shown = path(ui->change_dir(root, "films")); }},
      {"create_dir reels", [&](auto&) { ui->create_dir(root, "reels"); }},
      {"change_dir ..", [&](auto& shown) { shown = path(ui->change_dir(root, "..")); }},
      {"change_dir /nowhere", [&](auto&) { ui->change_dir(root, "/nowhere"); }},
      {"rename_dir films movies", [&](auto&) { ui->rename_dir(root, "films", "movies"); }},
      {"rename_dir films x", [&](auto&) { ui->rename_dir(root, "films", "x"); }},
      {"rename_dir movies attic", [&](auto&) { ui->rename_dir(root, "movies", "attic"); }},
      {"change_dir_owner movies ann", [&](auto&) { ui->change_dir_owner(root, "movies", "ann"); }},
      {"change_dir_owner movies nobody",
       [&](auto&) { ui->change_dir_owner(root, "movies", "nobody"); }},
      {"change_dir_mode movies 0", [&](auto&) { ui->change_dir_mode(root, "movies", 0); }},
      {"change_dir_mode nowhere 1", [&](auto&) { ui->change_dir_mode(root, "nowhere", 1); }},
      // ann owns /movies now: she may enter it and change its mode, not its owner.
      {"change_dir /movies (ann)",
       [&](auto& shown) { shown = path(ui->change_dir(ann, "/movies")); }},
      {"change_dir_mode /movies 1 (ann)", [&](auto&) { ui->change_dir_mode(ann, "/movies", 1); }},
      {"change_dir_owner /movies bob (ann)",
       [&](auto&) { ui->change_dir_owner(ann, "/movies", "bob"); }},
      {"list_contents (ann)",
       [&](auto& shown) { shown = listed(dir_contents_var(ui->list_contents(ann)).in()); }},
      {"change_dir_mode /movies 3 (bob)", [&](auto&) { ui->change_dir_mode(bob, "/movies", 3); }},
      {"remove_dir /movies/reels (bob)",
       [&](auto&) { ui->remove_dir(bob, "/movies/reels", false); }},
      {"create_dir /movies/mine (bob)", [&](auto&) { ui->create_dir(bob, "/movies/mine"); }},
      {"remove_dir movies", [&](auto&) { ui->remove_dir(root, "movies", false); }},
      {"remove_dir movies (brutal)", [&](auto&) { ui->remove_dir(root, "movies", true); }},
      {"remove_dir movies again", [&](auto&) { ui->remove_dir(root, "movies", false); }},
      {"remove_dir movies/", [&](auto&) { ui->remove_dir(root, "movies/", false); }},
      // ann stood in the directory removed: she stands in its parent now.
      {"get_current_path (ann)", [&](auto& shown) { shown = path(ui->get_current_path(ann)); }},
      {"list_contents (ann)",
       [&](auto& shown) { shown = listed(dir_contents_var(ui->list_contents(ann)).in()); }},
      {"change_dir attic (ann)", [&](auto& shown) { shown = path(ui->change_dir(ann, "attic")); }},
      // ghost's owner is no user.
      {"list_contents (ann)", [&](auto&) { delete ui->list_contents(ann); }},
  });
  // The transcript must match the golden trace named directory_operations.
  expect_golden("directory_operations");
}

// The request ids and requesters of the queue, in its order.
std::string queued(const request_manager::reservation_list& q) {
  // Each queue entry is written as its request id, its requester and the VFS chosen for it, in the
  // order the queue holds them.
  std::string out;
  for (CORBA::ULong k = 0; k < q.length(); ++k)
    out += " " + std::to_string(q[k].request_id) + " " + q[k].requestor.in() + " " +
           q[k].VFS_chosen.in();
  return out;
}

TEST_F(Operations, Requests) {
  // Puts a space before a returned request id, as path does for paths.
  auto id = [](CORBA::Long n) { return " " + std::to_string(n); };
  run({
      {"request_movie /harbour (ann)",
       [&](auto& shown) { shown = id(ui->request_movie(ann, "/harbour", kPlay)); }},
      {"request_movie_on /harbour vfs1 (bob)",
       [&](auto& shown) { shown = id(ui->request_movie_on(bob, "/harbour", kPlay, "vfs1")); }},
      {"request_movie_on /harbour vfs9",
       [&](auto&) { ui->request_movie_on(ann, "/harbour", kPlay, "vfs9"); }},
      {"request_movie /none", [&](auto&) { ui->request_movie(ann, "/none", kPlay); }},
      {"request_movie at no time", [&](auto&) { ui->request_movie(ann, "/harbour", kZero); }},
      {"request_movie /attic/ghost", [&](auto&) { ui->request_movie(ann, "/attic/ghost", kPlay); }},
      {"show_request_queue",
       [&](auto& shown) {
         // The _var takes ownership of the returned list, so it is freed after queued has read it.
         shown = queued(request_manager::reservation_list_var(ui->show_request_queue(ann)).in());
       }},
      {"get_movie_info /harbour", [&](auto&) { delete ui->get_movie_info(ann, "/harbour"); }},
      {"cancel_request 2 (ann)", [&](auto&) { ui->cancel_request(ann, 2); }},
      {"cancel_request 7", [&](auto&) { ui->cancel_request(ann, 7); }},
      {"cancel_request 2 (bob)", [&](auto&) { ui->cancel_request(bob, 2); }},
      {"get_movie_info /attic/ghost",
       [&](auto&) { delete ui->get_movie_info(root, "/attic/ghost"); }},
      {"request_movie /harbour (eve)",
       [&](auto& shown) { shown = id(ui->request_movie(eve, "/harbour", kPlay)); }},
  });
  // eve, who made request 2, leaves the user file.
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:4:/\n");
  // The server runs on after the user file has been rewritten. These two calls show the queue and
  // the movie info with a requester who is no longer a user.
  run({
      {"show_request_queue", [&](auto&) { delete ui->show_request_queue(ann); }},
      {"get_movie_info /harbour", [&](auto&) { delete ui->get_movie_info(ann, "/harbour"); }},
  });
  // Compared with the golden trace request_operations.
  expect_golden("request_operations");
}

TEST_F(Operations, Logins) {
  // Order matters here: ann's login with "secret" is refused before root sets that password and
  // accepted after.
  run({
      {"login nobody", [&](auto&) { ms::login(ui, "nobody", ""); }},
      {"login ann with a password", [&](auto&) { ms::login(ui, "ann", "secret"); }},
      {"change_passwd ann (root)", [&](auto&) { ui->change_passwd(root, "ann", "", "secret"); }},
      {"login ann with it", [&](auto&) { ms::login(ui, "ann", "secret"); }},
      {"change_passwd bob, old one wrong (ann)",
       [&](auto&) { ui->change_passwd(ann, "bob", "wrong", "x"); }},
      {"change_passwd nobody (root)", [&](auto&) { ui->change_passwd(root, "nobody", "", "x"); }},
  });
  // Compared with the golden trace login_operations.
  expect_golden("login_operations");
}

TEST_F(Operations, Servers) {
  // The tape server is never registered by anyone who may do so, so the later get_AS_info and
  // unregister_AS calls on it show how the server answers for a name it does not know.
  run({
      {"register_AS (ann)", [&](auto&) { ui->register_AS(ann, "gateways.tape", "tape"); }},
      {"register_VFS vfs1 again",
       [&](auto&) { ui->register_VFS(root, "gateways.vfs1", "vfs1", 0); }},
      {"register_AS vfs1", [&](auto&) { ui->register_AS(root, "gateways.vfs1", "vfs1"); }},
      {"show_all_AS", [&](auto&) { delete ui->show_all_AS(ann); }},
      {"show_all_VFS", [&](auto&) { delete ui->show_all_VFS(ann); }},
      {"get_AS_info tape", [&](auto&) { delete ui->get_AS_info(ann, "tape"); }},
      {"lock_movie_on /harbour vfs1",
       [&](auto&) { ui->lock_movie_on(bob, "/harbour", kLock, "vfs1"); }},
      {"get_VFS_info vfs1", [&](auto&) { delete ui->get_VFS_info(ann, "vfs1"); }},
      {"get_VFS_info vfs9", [&](auto&) { delete ui->get_VFS_info(ann, "vfs9"); }},
      {"unregister_AS tape", [&](auto&) { ui->unregister_AS(root, "tape"); }},
      {"unregister_VFS vfs1 (ann)", [&](auto&) { ui->unregister_VFS(ann, "vfs1"); }},
      {"unregister_VFS vfs1", [&](auto&) { ui->unregister_VFS(root, "vfs1"); }},
      {"show_all_VFS", [&](auto&) { delete ui->show_all_VFS(ann); }},
  });
  // Compared with the golden trace server_operations.
  expect_golden("server_operations");
}

TEST_F(Operations, FileRefusals) {
  // Each call is refused. The first three are refused for the caller, the rest for a missing
  // movie, server or copy, or for a source or target that does not fit.
  run({
      {"copy_file (ann)", [&](auto&) { ui->copy_file(ann, "/harbour", "vfs1", "tape"); }},
      {"transfer_file (ann)", [&](auto&) { ui->transfer_file(ann, "/harbour", "vfs1", "tape"); }},
      {"remove_file_from (ann)", [&](auto&) { ui->remove_file_from(ann, "/harbour", "vfs1"); }},
      {"copy_file /none", [&](auto&) { ui->copy_file(root, "/none", "vfs1", "tape"); }},
      {"copy_file from tape", [&](auto&) { ui->copy_file(root, "/harbour", "tape", "vfs1"); }},
      {"copy_file onto vfs1", [&](auto&) { ui->copy_file(root, "/harbour", "vfs1", "vfs1"); }},
      {"copy_file to tape", [&](auto&) { ui->copy_file(root, "/harbour", "vfs1", "tape"); }},
      {"remove_file_from vfs9", [&](auto&) { ui->remove_file_from(root, "/harbour", "vfs9"); }},
      {"remove_file_from /dock vfs1", [&](auto&) { ui->remove_file_from(root, "/dock", "vfs1"); }},
  });
  // Compared with the golden trace file_refusals.
  expect_golden("file_refusals");
}

TEST_F(Operations, Locks) {
  // The locks are taken by bob, who owns /harbour. The two unlocks of vfs1 show a second unlock of
  // the same lock, and the last two lock times show a time in the past and no time at all.
  run({
      {"play_movie /harbour", [&](auto&) { ui->play_movie(bob, "/harbour"); }},
      {"play_movie_from /harbour vfs1",
       [&](auto&) { ui->play_movie_from(bob, "/harbour", "vfs1"); }},
      {"lock_movie /harbour", [&](auto&) { ui->lock_movie(bob, "/harbour", kLock); }},
      {"lock_movie_on /harbour vfs1",
       [&](auto&) { ui->lock_movie_on(bob, "/harbour", kLock, "vfs1"); }},
      {"lock_movie /harbour again", [&](auto&) { ui->lock_movie(bob, "/harbour", kLock); }},
      {"lock_movie_on /harbour vfs9",
       [&](auto&) { ui->lock_movie_on(bob, "/harbour", kLock, "vfs9"); }},
      {"lock_movie /none", [&](auto&) { ui->lock_movie(bob, "/none", kLock); }},
      {"unlock_movie_on /harbour vfs1",
       [&](auto&) { ui->unlock_movie_on(bob, "/harbour", "vfs1"); }},
      {"unlock_movie_on /harbour vfs1 again",
       [&](auto&) { ui->unlock_movie_on(bob, "/harbour", "vfs1"); }},
      {"unlock_movie /harbour", [&](auto&) { ui->unlock_movie(bob, "/harbour"); }},
      {"lock_movie_on /harbour in the past",
       [&](auto&) { ui->lock_movie_on(bob, "/harbour", at(2000, 1, 1, 0, 0, 0), "vfs1"); }},
      {"lock_movie_on /harbour from now",
       [&](auto&) { ui->lock_movie_on(bob, "/harbour", kZero, "vfs1"); }},
      {"unlock_movie /harbour", [&](auto&) { ui->unlock_movie(bob, "/harbour"); }},
      // Its one copy lies on a server whose gateway did not answer at the
      // start: the copy's deletion is owed, and looked for by the name.
      {"remove_movie /harbour", [&](auto&) { ui->remove_movie(root, "/harbour"); }},
  });
  // Compared with the golden trace lock_operations.
  expect_golden("lock_operations");
}

}  // namespace
