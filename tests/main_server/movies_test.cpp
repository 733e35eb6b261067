// movies_test.cpp -- the movie operations end to end through the broker:
// koru_server with the naming service (and, for stored copies, the
// gateways over the archive emulator and the content-manager stand-in).
#include "server_client.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ms::outcome;

// /films (ann, rwx for others) holds harbour (ann, read) and dock (bob);
// /closed (root, read only) holds pier (root).
std::string movie_record(const std::string& name, int owner, int rights, int tabs) {
  const std::string t(static_cast<std::size_t>(tabs), '\t');
  return t + name + "\n" + t + std::to_string(owner) + "\n" + t + std::to_string(rights) + "\n" +
         t + "0\n" + t + "16\n" + t + "\t" + name + "\n" + t + "\tMPEG1\n" + t +
         "\ttest clip\n" + t + "\t{ bitstreams\n" + t + "\t\tmain\n" + t + "\t\t1\n" + t +
         "\t\t1500000\n" + t + "\t\tnone\n" + t + "\t\t0\n" + t + "\t\t0  99614720\n" + t +
         "\t\t127.0.0.1\n" + t + "\t\t5000\n\n" + t + "\t}\n" + t + "{ registration_list\n" +
         t + "}\n" + t + "{ file_list\n" + t + "}\n" + t + "{ archive_list\n" + t + "}\n\n";
}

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

struct Movies : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;
  session_context root{}, ann{}, bob{};

  void SetUp() override {
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:5:/\n");
    bed::write_file(server.path("filegate_save.conf"), catalogue_file());
    start();
  }
  void start() {
    ASSERT_TRUE(server.start()) << server.process().out();
    ui = ms::narrow(server);
    root = ms::login(ui, "root", "");
    ann = ms::login(ui, "ann", "");
    bob = ms::login(ui, "bob", "");
  }
  void restart() {
    ASSERT_EQ(server.stop(), 0);
    start();
  }
  void TearDown() override { server.stop(); }
};

TEST_F(Movies, InfoOfAMovieWithoutCopies) {
  movie_data_var d = ui->get_movie_info(bob, "/films/harbour");
  EXPECT_STREQ(d->cd.name.in(), "harbour");
  EXPECT_STREQ(d->cd.owner.in(), "ann");
  EXPECT_EQ(d->cd.permissions, 1);
  EXPECT_EQ(d->length, 95.0f);
  EXPECT_EQ(d->movie_stat, 16);
  EXPECT_STREQ(d->best_choice.in(), "Not available");
  EXPECT_EQ(d->present_VFS.length(), 0u);
  EXPECT_EQ(d->present_AS.length(), 0u);
  EXPECT_EQ(d->res_list.length(), 0u);
  EXPECT_NE(server.process().out().find("<<get_movie_info>> about /films/harbour called\n"),
            std::string::npos);
}

TEST_F(Movies, RefusalsWithTheirReasons) {
  const float nan = std::nanf("");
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
         MovieAttributes a;
         a.name = "/films/new";
         a.format = a.info = "";
         ui->insert_movie(ann, a);
       }, "Can't select Virtual File System to store file"},
      {"whole state, not root", [&] {
         MovieAttributes a;
         a.name = "save_conf";
         a.format = a.info = "";
         ui->insert_movie(ann, a);
       }, "Sorry, only root can write the saved state"},
  };
  const std::string before = bed::read_file(server.path("filegate_save.conf"));
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call), c.expect) << c.what;
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), before);  // nothing was saved
}

TEST_F(Movies, ChangesAndCopiesSurviveARestart) {
  ui->change_movie_owner(root, "/films/harbour", "bob");
  ui->change_movie_mode(bob, "/films/harbour", 3);
  ui->change_admin_weight(root, "/films/harbour", 0.5f);
  ui->copy_movie(ann, "/films/harbour", "/films/copy", false);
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
  EXPECT_EQ(outcome([&] { delete ui->get_movie_info(root, "/films/dock"); }),
            "Movie not found (invalid path?)");
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  EXPECT_NE(saved.find("\t\t\tharbour\n\t\t\t5\n\t\t\t3\n\t\t\t0.5\n"), std::string::npos);
}

TEST_F(Movies, WholeStateOnRequestForRootOnly) {
  ::unlink(server.path("filegate_save.conf").c_str());
  MovieAttributes a;
  a.name = "save_conf";
  a.format = a.info = "";
  EXPECT_EQ(ui->insert_movie(root, a), 0);
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  EXPECT_EQ(saved, catalogue_file());
  EXPECT_NE(server.process().out().find("<<insert_movie>> save_conf called\n<<insert_movie: save_conf\n"),
            std::string::npos);
}

}  // namespace
