// large_listing_test.cpp -- koru_client against the real koru_server with a
// catalogue of 100,000 movies in one directory, loaded from a save file the
// test writes: the whole directory is listed in one reply, and a reply past
// the message limit (a small one set for the test) is told as such, with
// the limit named.
#include "client_bed.h"
#include "koru_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A save file whose root holds count movies, movie000000 on, none with a
// copy: the listing's size is all that matters here.
std::string catalogue_of(int count) {
  std::string movies;
  movies.reserve(static_cast<std::size_t>(count) * 120);
  char name[16];
  for (int k = 0; k < count; ++k) {
    std::snprintf(name, sizeof name, "movie%06d", k);
    movies += std::string("\t\t") + name + "\n\t\t0\n\t\t1\n\t\t0\n\t\t0\n" +
              "\t\t\t" + name + "\n\t\t\tMPEG1\n\t\t\tsample\n\t\t\t{ bitstreams\n" +
              "\t\t\t\tmain\n\t\t\t\t1\n\t\t\t\t1500000\n\t\t\t\t\n\t\t\t\t0\n\t\t\t\t0  5\n"
              "\t\t\t\t\n\t\t\t\t0\n\n\t\t\t}\n"
              "\t\t{ registration_list\n\t\t}\n\t\t{ file_list\n\t\t}\n\t\t{ archive_list\n\t\t}\n\n";
  }
  return "vfs server configuration file\n{ registered VFS\n}\n{ registered AS\n}\n"
         "{ root directory\n\troot\n\t0\n\t1\n\t{ directories\n\t}\n\t{ movies\n" +
         movies + "\t}\n}\nend of vfs server configuration file\n";
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

struct LargeListing : ::testing::Test {
  std::unique_ptr<bed::KoruServer> server;

  void start(int movies, const std::vector<std::string>& env = {}) {
    server = std::make_unique<bed::KoruServer>(client_bed::names());
    bed::write_file(server->path("user_data_file"), "root:qJ:0:/\n");
    bed::write_file(server->path("filegate_save.conf"), catalogue_of(movies));
    ASSERT_TRUE(server->start(env)) << server->process().err();
  }
  client_bed::Run list(const std::vector<std::string>& env = {}) {
    client_bed::RunOptions o;
    o.input = "login root\ndir\nquit\n";
    o.env = env;
    return client_bed::run_client({"-n", server->name()}, o);
  }
  void TearDown() override {
    if (server) server->stop();
  }
};

TEST_F(LargeListing, ADirectoryOf100000MoviesIsListed) {
  start(100000);
  const client_bed::Run run = list();
  EXPECT_EQ(count_of(run.out, "movie0"), 100000u) << run.out.substr(0, 2000) << run.err;
  EXPECT_NE(run.out.find("movie099999"), std::string::npos);
  EXPECT_EQ(run.out.find("System exception"), std::string::npos) << run.out.substr(0, 2000);
}

// 10,000 entries are some 320,000 bytes: past a limit of 100,000, on either
// side. The client says the reply was past a limit and which, never a bare
// COMM_FAILURE.
TEST_F(LargeListing, AReplyPastTheLimitNamesIt) {
  struct Case {
    const char* what;
    bool server_side;
    std::string note;
  };
  const Case cases[] = {
      {"the client's limit", false,
       "; a message past the limit of 100000 bytes (KORU_MESSAGE_LIMIT)"},
      // The server has sent part of its reply when it finds it too long,
      // so it can only drop the connection.
      {"the server's limit", true,
       "COMM_FAILURE_UnMarshalResults, completed YES); the reply broke off part-way, as one "
       "past the sender's limit does (its KORU_MESSAGE_LIMIT; this program's is 67108864 "
       "bytes), or a lost connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> small = {"KORU_MESSAGE_LIMIT=100000"};
    start(10000, c.server_side ? small : std::vector<std::string>{});
    const client_bed::Run run = list(c.server_side ? std::vector<std::string>{} : small);
    EXPECT_NE(run.out.find("System exception during list_contents:"), std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_EQ(count_of(run.out, "movie0"), 0u);
    server->stop();
  }
}

}  // namespace
