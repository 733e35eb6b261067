// movies_test.cpp -- the movie operations end to end through the broker:
// koru_server with the naming service (and, for stored copies, the
// gateways over the archive emulator and the content-manager stand-in).
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

namespace {

using ms::outcome;

// /films (ann, rwx for others) holds harbour (ann, read) and dock (bob);
// /closed (root, read only) holds pier (root).
std::string movie_record(const std::string& name, int owner, int rights, int tabs) {
  // The tab prefix puts every line of the record at the depth of the list that holds it; the
  // catalogue passes 3 for movies inside a directory under root.
  const std::string t(static_cast<std::size_t>(tabs), '\t');
  // Fields in order: name, owner number, rights, a field written as 0 that the restart test later
  // sees saved as the admin weight 0.5, and the status 16 that get_movie_info returns as
  // movie_stat. Then come an attribute block with one bitstream, and empty registration, file and
  // archive lists.
  return t + name + "\n" + t + std::to_string(owner) + "\n" + t + std::to_string(rights) + "\n" +
         t + "0\n" + t + "16\n" + t + "\t" + name + "\n" + t + "\tMPEG1\n" + t +
         "\ttest clip\n" + t + "\t{ bitstreams\n" + t + "\t\tmain\n" + t + "\t\t1\n" + t +
         "\t\t1500000\n" + t + "\t\tnone\n" + t + "\t\t0\n" + t + "\t\t0  99614720\n" + t +
         "\t\t127.0.0.1\n" + t + "\t\t5000\n\n" + t + "\t}\n" + t + "{ registration_list\n" +
         t + "}\n" + t + "{ file_list\n" + t + "}\n" + t + "{ archive_list\n" + t + "}\n\n";
}

// The server loads this text at start. WholeStateOnRequestForRootOnly expects the server to write
// back exactly this text, so any edit here must stay in the server's own save layout, tabs and
// blank lines included.
std::string catalogue_file() {
  return "vfs server configuration file\n{ registered VFS\n}\n{ registered AS\n}\n"
         "{ root directory\n\troot\n\t0\n\t1\n\t{ directories\n"
         "\t\tfilms\n\t\t3\n\t\t3\n\t\t{ directories\n\t\t}\n\t\t{ movies\n" +
         movie_record("harbour", 3, 1, 3) + movie_record("dock", 5, 0, 3) +
         "\t\t}\n\n"
         "\t\tclosed\n\t\t0\n\t\t1\n\t\t{ directories\n\t\t}\n\t\t{ movies\n" +
         movie_record("pier", 0, 0, 3) +
         "\t\t}\n\n"
         "\t}\n\t{ movies\n\t}\n}\nend of vfs server configuration file\n";
}

// No video or archive server is registered here, so every movie in these tests exists only as a
// catalogue entry.
struct Movies : ms::SystemTest {
  Movies() : SystemTest({"root", "ann", "bob"}) {}
  void SetUp() override {
    write_users();
    // The save file must exist before start() so the server loads the two directories and three
    // movies from it.
    bed::write_file(server.path("filegate_save.conf"), catalogue_file());
    start();
  }
};

TEST_F(Movies, InfoOfAMovieWithoutCopies) {
  // Bob reads harbour although ann owns it and its rights are 1, so reading is allowed by those
  // rights.
  movie_data_var d = ui->get_movie_info(bob, "/films/harbour");
  EXPECT_STREQ(d->cd.name.in(), "harbour");
  EXPECT_STREQ(d->cd.owner.in(), "ann");
  EXPECT_EQ(d->cd.permissions, 1);
  EXPECT_EQ(d->length, 95.0f);
  // 16 is the status written in harbour's record, passed through unchanged.
  EXPECT_EQ(d->movie_stat, 16);
  // With no copies on any server the server has nothing to choose and reports this text.
  EXPECT_STREQ(d->best_choice.in(), "Not available");
  EXPECT_EQ(d->present_VFS.length(), 0u);
  EXPECT_EQ(d->present_AS.length(), 0u);
  EXPECT_EQ(d->res_list.length(), 0u);
  EXPECT_NE(server.process().out().find("<<get_movie_info>> about /films/harbour called\n"),
            std::string::npos);
}

TEST_F(Movies, RefusalsWithTheirReasons) {
  // NaN fails every comparison, so this case checks that a plain range test does not let it
  // through.
  const float nan = std::nanf("");
  // outcome runs the call and returns the reason text of what it threw, or "ok" when it throws
  // nothing; each case compares that text.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {"info, no movie", [&] { delete ui->get_movie_info(ann, "/films/none"); },
       "Movie not found (invalid path?)"},
      {"info, no directory", [&] { delete ui->get_movie_info(ann, "/none/harbour"); },
       "Movie not found (invalid path?)"},
      {"owner, not root", [&] { ui->change_movie_owner(ann, "/films/harbour", "bob"); },
       "Only root can change the ownership of movies"},
      {"owner, unknown user", [&] { ui->change_movie_owner(ann, "/films/harbour", "eve"); },
       "Sorry, can't find this user in database"},
      {"owner, no movie", [&] { ui->change_movie_owner(root, "/films/none", "bob"); },
       "No such movie or you have no permission to get it!"},
      {"mode, not the owner", [&] { ui->change_movie_mode(bob, "/films/harbour", 3); },
       "You have no right to change this movie permissions"},
      {"mode, no movie", [&] { ui->change_movie_mode(ann, "/films/none", 3); }, "No such movie!"},
      {"weight, not root", [&] { ui->change_admin_weight(ann, "/films/harbour", 0.1f); },
       "Only root can change admin weight"},
      {"weight, above", [&] { ui->change_admin_weight(root, "/films/harbour", 0.51f); },
       "Admin weight must be between 0 and 0.5"},
      {"weight, below", [&] { ui->change_admin_weight(root, "/films/harbour", -0.1f); },
       "Admin weight must be between 0 and 0.5"},
      {"weight, not a number", [&] { ui->change_admin_weight(root, "/films/harbour", nan); },
       "Admin weight must be between 0 and 0.5"},
      {"weight, no movie", [&] { ui->change_admin_weight(root, "/films/none", 0.1f); },
       "No such movie!"},
      {"copy, no source", [&] { ui->copy_movie(ann, "/films/none", "/films/x", false); },
       "Movie doesn't exist"},
      {"copy, no name", [&] { ui->copy_movie(ann, "/films/harbour", "/films/", false); },
       "Can't insert movie with empty name!!!"},
      {"copy, no directory", [&] { ui->copy_movie(ann, "/films/harbour", "/none/x", false); },
       "Can't change path as requested by user..."},
      {"copy, bad name", [&] { ui->copy_movie(ann, "/films/harbour", "/films/}", false); },
       "Invalid movie name: \"}\" ends a list in the save file"},
      {"copy, exists", [&] { ui->copy_movie(ann, "/films/harbour", "/films/dock", false); },
       "File already exists"},
      {"copy onto itself", [&] { ui->copy_movie(ann, "/films/harbour", "/films/harbour", true); },
       "A movie can't replace itself"},
      {"copy, closed directory", [&] { ui->copy_movie(bob, "/films/harbour", "/closed/x", false); },
       "You have no permission to insert new movie"},
      {"copy, replace in closed", [&] { ui->copy_movie(bob, "/films/harbour", "/closed/pier", true); },
       "You have no permission to remove old movie"},
      {"remove, no name", [&] { ui->remove_movie(ann, "/films/"); },
       "Can't remove movie with empty name"},
      {"remove, no directory", [&] { ui->remove_movie(ann, "/none/harbour"); },
       "Can't change path as requested by user..."},
      {"remove, closed", [&] { ui->remove_movie(bob, "/closed/pier"); },
       "Movie not found or you have no permission to remove it"},
      {"remove, no movie", [&] { ui->remove_movie(ann, "/films/none"); },
       "Movie not found or you have no permission to remove it"},
      {"insert, no video server", [&] {
         // With no video server registered, an insert has nowhere to store its file and is
         // refused.
         MovieAttributes a;
         a.name = "/films/new";
         a.format = a.info = "";
         ui->insert_movie(ann, a);
       }, "Can't select Virtual File System to store file"},
      {"whole state, not root", [&] {
         MovieAttributes a;
         // The name save_conf asks the server to write its whole state rather than insert a movie,
         // and only root may ask.
         a.name = "save_conf";
         a.format = a.info = "";
         ui->insert_movie(ann, a);
       }, "Sorry, only root can write the saved state"},
  };
  // Taken before the cases so that the last check proves none of the refusals rewrote the save
  // file.
  const std::string before = bed::read_file(server.path("filegate_save.conf"));
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call), c.expect) << c.what;
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), before);  // nothing was saved
}

TEST_F(Movies, ChangesAndCopiesSurviveARestart) {
  // Order matters: harbour becomes bob's first, because only the owner may change its mode next.
  ui->change_movie_owner(root, "/films/harbour", "bob");
  ui->change_movie_mode(bob, "/films/harbour", 3);
  // 0.5 is the top of the accepted range, so the boundary itself is accepted.
  ui->change_admin_weight(root, "/films/harbour", 0.5f);
  // The copy belongs to ann, who made it, not to harbour's owner; the checks after the restart
  // confirm this.
  ui->copy_movie(ann, "/films/harbour", "/films/copy", false);
  // Passing true replaces pier; the replaced entry keeps owner root but takes harbour's rights 3.
  ui->copy_movie(root, "/films/harbour", "/closed/pier", true);  // replaces pier
  ui->remove_movie(ann, "/films/dock");
  const std::string out = server.process().out();
  for (const char* line : {"<<change_movie_owner>>: movie /films/harbour ,owner bob called\n",
                           "<<change_movie_mode>>: movie /films/harbour called\n",
                           "<<change_admin_weight>>: movie /films/harbour to 0.5 called\n",
                           "<<copy_movie>> /films/harbour to /films/copy called\n",
                           "<<copy_movie>> /films/harbour to /closed/pier (brutal) called\n",
                           "<<remove_movie>> /films/dock called\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // The server reloads from its save file, so the expectations below prove each change was saved,
  // not merely held in memory.
  restart();
  struct Expect {
    const char* path;
    const char* owner;
    int rights;
  } expects[] = {{"/films/harbour", "bob", 3}, {"/films/copy", "ann", 3}, {"/closed/pier", "root", 3}};
  for (const auto& e : expects) {
    movie_data_var d = ui->get_movie_info(root, e.path);
    EXPECT_STREQ(d->cd.owner.in(), e.owner) << e.path;
    EXPECT_EQ(d->cd.permissions, e.rights) << e.path;
    EXPECT_EQ(d->length, 95.0f) << e.path;
  }
  // The removed dock must stay gone after the reload.
  EXPECT_EQ(outcome([&] { delete ui->get_movie_info(root, "/films/dock"); }),
            "Movie not found (invalid path?)");
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  // Harbour's saved record shows bob as owner number 5, rights 3, and the weight 0.5 where the
  // catalogue had 0.
  EXPECT_NE(saved.find("\t\t\tharbour\n\t\t\t5\n\t\t\t3\n\t\t\t0.5\n"), std::string::npos);
}

TEST_F(Movies, WholeStateOnRequestForRootOnly) {
  ::unlink(server.path("filegate_save.conf").c_str());
  MovieAttributes a;
  a.name = "save_conf";
  a.format = a.info = "";
  EXPECT_EQ(ui->insert_movie(root, a), 0);
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  // Loading the catalogue and saving it again gives back the same text byte for byte.
  EXPECT_EQ(saved, catalogue_file());
  EXPECT_NE(server.process().out().find("<<insert_movie>> save_conf called\n<<insert_movie: save_conf\n"),
            std::string::npos);
}

// --- Movies with stored copies: koru_server with vaultgate over the archive
// emulator and filegate over the content-manager stand-in.

using namespace std::chrono_literals;
using ms::attributes;
using ms::count;
using ms::file_of;

struct Stored : ms::SystemTest {
  bed::FtpArchive archive;
  // Members are built in declaration order, so archive exists before vault is built from it.
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault"};
  bed::ContentManager cm;
  bed::Filegate video{names};

  Stored() : SystemTest({"root", "ann"}) {}
  void SetUp() override {
    SystemTest::SetUp();
    // Stops here when the base setup failed, so no registration runs against a server that is not
    // up.
    if (HasFatalFailure()) return;
    // The video server is registered as V1 and the archive as A1; the log lines the tests wait for
    // use these names.
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault", "A1");
    ui->create_dir(root, "a");
    ui->create_dir(root, "b");
    // Mode 3 on /a lets ann insert there; /b keeps the mode create_dir gave it.
    ui->change_dir_mode(root, "/a", 3);
  }

  // The movie's copies once none of them is in a copy any more.
  movie_data* settled(const std::string& path, std::size_t on_video, std::size_t on_archive) {
    // Each attempt frees the previous answer and fetches a fresh one, so only the last fetch is
    // returned and the caller owns it. A copy counts as settled when its file_stat is 0, as the
    // comment above says.
    movie_data* d = nullptr;
    bed::eventually([&] {
      delete d;
      d = ui->get_movie_info(root, path.c_str());
      if (d->present_VFS.length() != on_video || d->present_AS.length() != on_archive) return false;
      for (CORBA::ULong k = 0; k < d->present_VFS.length(); ++k)
        if (d->present_VFS[k].file_stat != 0) return false;
      for (CORBA::ULong k = 0; k < d->present_AS.length(); ++k)
        if (d->present_AS[k].file_stat != 0) return false;
      return true;
    }, 60s);
    return d;
  }
};

TEST_F(Stored, InsertArchiveCopyRestartRemove) {
  const std::string bytes = bed::random_bytes(3 * 1048576 + 5, 11);
  // insert uploads the bytes; the server then starts a thread that copies the movie from V1 to A1,
  // whose end shows in the log.
  insert(root, "/a/harbour", bytes);
  movie_data_var d = settled("/a/harbour", 1, 1);
  EXPECT_EQ(d->movie_stat, 0);
  EXPECT_EQ(d->length, 3.0f);
  EXPECT_STREQ(d->present_VFS[0].server_name.in(), "V1");
  EXPECT_STREQ(d->present_AS[0].server_name.in(), "A1");
  // Both servers hold the uploaded bytes unchanged.
  EXPECT_EQ(cm.at("127.0.0.1").title("harbour"), bytes);
  EXPECT_EQ(file_of(archive.root() + "/harbour"), bytes);
  EXPECT_TRUE(bed::eventually([&] {
    return server.process().out().find(
               "succesful end of thread copying file: /a/harbour from VFS V1 to AS A1\n") !=
           std::string::npos;
  }));

  // The copy makes no new upload: it lists the same one video copy and one archive copy as
  // harbour.
  ASSERT_EQ(ui->copy_movie(root, "/a/harbour", "/b/copy", false), 0);
  EXPECT_EQ(ui->transfer_movie(root, "/a/harbour", "/b/x", false), 0);
  movie_data_var c = ui->get_movie_info(root, "/b/copy");
  EXPECT_EQ(c->present_VFS.length(), 1u);
  EXPECT_EQ(c->present_AS.length(), 1u);

  restart();
  d = settled("/a/harbour", 1, 1);
  c = settled("/b/copy", 1, 1);
  // After the restart the copy still names the file harbour, so both entries refer to one stored
  // file.
  EXPECT_STREQ(c->present_AS[0].file_name.in(), "harbour");

  // The other entry still holds the stored files.
  ASSERT_EQ(ui->remove_movie(root, "/b/copy"), 0);
  // Removing one of two entries that share a file leaves the file in place for the other.
  EXPECT_EQ(movie_data_var(ui->get_movie_info(root, "/a/harbour"))->present_VFS.length(), 1u);
  ASSERT_EQ(ui->remove_movie(root, "/a/harbour"), 0);
  EXPECT_TRUE(bed::eventually([&] { return !cm.at("127.0.0.1").has_title("harbour"); }));
  EXPECT_TRUE(bed::eventually([&] { return file_of(archive.root() + "/harbour") == "<none>"; }));
  // Removing the last entry deletes the file once on each server, even though two entries had
  // referred to it.
  EXPECT_EQ(count(cm.at("127.0.0.1").log(), "cm_title_delete name=\"harbour\""), 1u);
  const auto commands = archive.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE harbour"), 1);
  VFSdata_var v = ui->get_VFS_info(root, "V1");
  // V1 no longer lists any file after the last entry is gone.
  EXPECT_EQ(v->files.length(), 0u);
}

TEST_F(Stored, SameNamesInTwoDirectoriesStayApart) {
  const std::string first = bed::random_bytes(1048576 + 7, 21);
  const std::string second = bed::random_bytes(2 * 1048576 + 3, 22);
  insert(root, "/a/m", first);
  delete settled("/a/m", 1, 1);
  insert(root, "/b/m", second);
  movie_data_var d = settled("/b/m", 1, 1);
  // The second m gets the suffix _0 on both servers, so the first m's files are not overwritten.
  EXPECT_STREQ(d->present_VFS[0].file_name.in(), "m_0");
  EXPECT_STREQ(d->present_AS[0].file_name.in(), "m_0");
  EXPECT_EQ(cm.at("127.0.0.1").title("m"), first);
  EXPECT_EQ(cm.at("127.0.0.1").title("m_0"), second);
  EXPECT_EQ(file_of(archive.root() + "/m"), first);
  EXPECT_EQ(file_of(archive.root() + "/m_0"), second);

  // A user other than root inserts, but the archive copy is root's to make.
  insert(ann, "/a/own", first);
  EXPECT_TRUE(bed::eventually([&] {
    return server.process().out().find(
               "failure end of thread copying file: /a/own from VFS V1 to AS A1 Reason: Sorry, "
               "only root can perform file operations\n") != std::string::npos;
  }, 60s));
  // Settled with no archive copy: the refused copy leaves only the video server's copy.
  d = settled("/a/own", 1, 0);
  EXPECT_EQ(cm.at("127.0.0.1").title("own"), first);
}

TEST_F(Stored, RemovedDuringItsUpload) {
  const std::string bytes = bed::random_bytes(1048576 + 9, 31);
  const int port = bed::free_port();
  // The insert returns at once; the server then waits for the sender on this port.
  ASSERT_EQ(ui->insert_movie(root, attributes("/a/brief", bytes.size(), port)), 0);
  // The movie goes while its sender has not even connected.
  ASSERT_EQ(ui->remove_movie(root, "/a/brief"), 0);
  // The server may already have stopped listening, so connecting can fail within the 2 s, and the
  // bytes are only sent when it succeeds.
  const int fd = bed::connect_from("127.0.0.1", port, 2s);
  if (fd >= 0) {
    bed::send_all(fd, bytes);
    ::close(fd);
  }
  // The upload ends one way or the other and leaves nothing behind.
  EXPECT_TRUE(bed::eventually([&] {
    VFSdata_var v = ui->get_VFS_info(root, "V1");
    return v->files.length() == 0 && !cm.at("127.0.0.1").has_title("brief");
  }, 60s)) << cm.at("127.0.0.1").log();
  EXPECT_EQ(outcome([&] { delete ui->get_movie_info(root, "/a/brief"); }),
            "Movie not found (invalid path?)");
  // The archive copy that follows finds no movie to copy.
  EXPECT_TRUE(server.process().wait_out(
      "failure end of thread copying file: /a/brief from VFS V1 to AS A1 Reason: Movie not "
      "found (invalid path?)\n", 60s))
      << server.process().out();
  // The log shows the archive copy ran as uid 0, root's, with cwd /.
  EXPECT_NE(server.process().out().find("\ncwd: / name: /a/brief uid: 0\n"), std::string::npos);
  // The server goes on serving.
  insert(root, "/a/after", bytes);
  delete settled("/a/after", 1, 1);
}

// The archive copy after an insert copies the movie the insert made, found
// by its uploaded copy, even when its directory is renamed while the
// sender sends.
TEST_F(Stored, ADirectoryRenamedDuringTheUploadKeepsItsArchiveCopy) {
  const std::string bytes = bed::random_bytes(2 * 1048576 + 5, 51);
  const int port = bed::free_port();
  // The insert is accepted before any bytes arrive, so the rename can land mid-upload.
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, attributes("/a/moved", bytes.size(), port)); }),
            "ok");
  const int fd = bed::connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  // Sending in two halves puts the rename between them.
  const std::size_t half = bytes.size() / 2;
  EXPECT_TRUE(bed::send_all(fd, bytes.substr(0, half)));
  ASSERT_EQ(outcome([&] { ui->rename_dir(root, "a", "c"); }), "ok");
  EXPECT_TRUE(bed::send_all(fd, bytes.substr(half)));
  ::close(fd);
  // The movie is found under its new path with its archive copy made.
  movie_data_var d = settled("/c/moved", 1, 1);
  EXPECT_EQ(d->present_AS.length(), 1u) << server.process().out();
  // The copy thread's log line still names /a/moved, the path the insert used.
  EXPECT_TRUE(server.process().wait_out(
      "succesful end of thread copying file: /a/moved from VFS V1 to AS A1\n", 60s))
      << server.process().out();
  EXPECT_TRUE(file_of(archive.root() + "/moved") == bytes) << "the archive's copy";
}

// Sessions end after two seconds unused: shorter than an upload whose
// sender pauses.
struct ShortSessions : Stored {
  void SetUp() override {
    // The limit is written before Stored::SetUp starts the server, so it takes effect.
    bed::write_file(server.path("main_server.conf"), "session_idle_limit 2\n");
    Stored::SetUp();
  }
};

// The archive copy after an insert runs with the rights the insert had,
// even when the inserting session has ended before the upload did: root's
// insert is archived, another user's is refused as root's work.
TEST_F(ShortSessions, AnInsertIsArchivedAfterItsSessionEnded) {
  const std::string bytes = bed::random_bytes(2 * 1048576 + 3, 41);
  struct Case {
    const char* user;
    const char* path;
    const char* stored;  // its file's name on the servers
    std::size_t on_archive;
    std::string end_line;
  } cases[] = {
      {"root", "/a/late", "late", 1,
       "succesful end of thread copying file: /a/late from VFS V1 to AS A1\n"},
      {"ann", "/a/hers", "hers", 0,
       "failure end of thread copying file: /a/hers from VFS V1 to AS A1 Reason: Sorry, only "
       "root can perform file operations\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Each case logs in on its own session, so the session that expires is the inserting one.
    const session_context who = ms::login(ui, c.user, "");
    const int port = bed::free_port();
    ASSERT_EQ(outcome([&] { ui->insert_movie(who, attributes(c.path, bytes.size(), port)); }),
              "ok");
    const int fd = bed::connect_from("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    const std::size_t half = bytes.size() / 2;
    EXPECT_TRUE(bed::send_all(fd, bytes.substr(0, half)));
    // The sender pauses past the idle limit; the session's next use ends it.
    std::this_thread::sleep_for(3s);
    // The first use after the pause finds the session expired and refuses it.
    EXPECT_EQ(outcome([&] { CORBA::String_var p = ui->get_current_path(who); }),
              "Context verification failed");
    EXPECT_TRUE(bed::send_all(fd, bytes.substr(half)));
    ::close(fd);
    // Root's fixture session has also sat idle past the limit, so root logs in again before
    // polling.
    root = ms::login(ui, "root", "");
    movie_data_var d = settled(c.path, 1, c.on_archive);
    EXPECT_EQ(d->present_AS.length(), c.on_archive) << server.process().out();
    EXPECT_TRUE(bed::eventually([&] {
      return server.process().out().find(c.end_line) != std::string::npos;
    }, 60s)) << server.process().out();
    EXPECT_TRUE(cm.at("127.0.0.1").title(c.stored) == bytes) << "the video server's copy";
    // Ann's movie never reaches the archive, so no file of that name is there.
    EXPECT_TRUE(file_of(archive.root() + "/" + c.stored) == (c.on_archive ? bytes : "<none>"))
        << "the archive's copy";
  }
}

TEST_F(Stored, InsertRefusals) {
  // Builds attributes for a 1 MiB movie on a fresh port, then lets each case alter one field.
  auto with = [&](const std::string& path, void (*change)(MovieAttributes&)) {
    MovieAttributes a = attributes(path, 1048576, bed::free_port());
    change(a);
    return a;
  };
  // Makes no change, for cases that fail on the path or server name alone.
  auto same = [](MovieAttributes&) {};
  ui->create_dir(root, "closed");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expect;
  } cases[] = {
      {"unknown server", [&] { ui->insert_movie_in(root, with("/a/x", same), "V9"); },
       "Can't find so named Virtual File System"},
      {"no name", [&] { ui->insert_movie_in(root, with("/a/", same), "V1"); },
       "Can't insert movie with empty name!!!"},
      {"no directory", [&] { ui->insert_movie_in(root, with("/none/x", same), "V1"); },
       "Can't change path as requested by user..."},
      {"not writable", [&] { ui->insert_movie_in(ann, with("/closed/x", same), "V1"); },
       "Can't insert movie - insufficient permissions"},
      {"bad name", [&] { ui->insert_movie_in(root, with("/a/}", same), "V1"); },
       "Invalid movie name: \"}\" ends a list in the save file"},
      {"bad description", [&] {
         ui->insert_movie_in(root, with("/a/x", [](MovieAttributes& a) { a.info = "two\nlines"; }), "V1");
       }, "Invalid movie description: the info holds a line end"},
      {"no bitstream", [&] {
         // An empty bitstream list leaves nothing to upload.
         ui->insert_movie_in(root, with("/a/x", [](MovieAttributes& a) { a.bitstreams.length(0); }), "V1");
       }, "The movie has no bitstream to upload"},
      {"too long", [&] {
         ui->insert_movie_in(root, with("/a/x", [](MovieAttributes& a) {
           vfs_VAR_CMSize huge;
           // A size with a large high part is refused as too long before any upload starts.
           huge.high = 100000;
           huge.low = 0;
           a.bitstreams[0].playsize.var(huge);
         }), "V1");
       }, "File too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call), c.expect) << c.what;
  insert(root, "/a/dup", std::string(1048576, 'x'));
  // An insert onto an existing movie's path is refused.
  EXPECT_EQ(outcome([&] { ui->insert_movie_in(root, with("/a/dup", same), "V1"); }), "Movie already exists");
  // None of the refused inserts left an entry behind at /a/x.
  EXPECT_EQ(outcome([&] { delete ui->get_movie_info(root, "/a/x"); }), "Movie not found (invalid path?)");
}

}  // namespace
