// failed_copy_line_test.cpp -- a copy that fails is named in koru_server's
// trace by one line at its end: the movie, its source (a registered server,
// or the sender of an insert) and its target by their registered names, and
// the cause. koru_server runs end to end over omniNames, vaultgate in front
// of the archive emulator (A1) and filegate in front of the content-manager
// stand-in (V1); each case makes one of them refuse or lose what a copy needs.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

const std::string kFailed = "The copy of movie ";

// The trace's lines that name a failed copy.
std::vector<std::string> failure_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while ((at = out.find(kFailed, at)) != std::string::npos) {
    if (at == 0 || out[at - 1] == '\n') {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
    }
    at += kFailed.size();
  }
  return lines;
}

struct FailedCopyLine;

struct Case {
  const char* name;
  bed::FtpArchive::Options archive;
  std::vector<std::string> cm_fail;  // the content manager's rules
  // What the case does to make one copy fail, given the test.
  std::function<void(FailedCopyLine&)> run;
  std::string line;   // the line up to its cause
  std::string cause;  // found in the cause
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct FailedCopyLine : ms::SystemTest, ::testing::WithParamInterface<Case> {
  FailedCopyLine()
      : archive(GetParam().archive), cm([] {
          bed::ContentManager::Options o;
          o.fail = GetParam().cm_fail;
          return o;
        }()) {}

  using SystemTest::insert;
  using SystemTest::root;
  using SystemTest::ui;

  bed::FtpArchive archive;
  bed::Vaultgate vault{names, bed::Vaultgate::server_of(archive), "vault1"};
  bed::ContentManager cm;
  bed::Filegate video{names};
  const std::string bytes = bed::random_bytes(1048576 + 11, 41);

  void SetUp() override {
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "V1", 0); }), "ok");
    ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault1", "A1"); }), "ok");
  }

  // The movie inserted and copied onto the archive, then no longer on the
  // video server.
  void archived_only(const std::string& path) {
    insert(root, path, bytes);
    ASSERT_TRUE(bed::eventually([&] {
      ASdata_var a = ui->get_AS_info(root, "A1");
      return a->files.length() == 1 && !(a->files[0].file_stat & 2);
    }, 60s)) << server.process().out();
    ASSERT_EQ(outcome([&] { ui->remove_file_from(root, path.c_str(), "V1"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] { return !cm.has_title(path.substr(1)); }, 30s));
  }
};

const Case kCases[] = {
    // The video server cannot make the title: the insert's upload fails and
    // leaves an ABSTRACT movie.
    {"InsertRefusedByTheVideoServer", {}, {"cm_session_create=22"},
     [](FailedCopyLine& t) {
       // Nobody takes the sender's data: it is never sent.
       const int port = bed::free_port();
       ASSERT_EQ(outcome([&] {
                   t.ui->insert_movie(t.root, ms::attributes("/dune", t.bytes.size(), port));
                 }),
                 "ok");
     },
     "The copy of movie dune from its sender at 127.0.0.1 to V1 failed: ",
     "DATA FILE CREATE ERROR"},
    // The archive's file went behind the server's back: the download fails.
    {"DownloadOfAMissingArchiveFile", {}, {},
     [](FailedCopyLine& t) {
       t.archived_only("/sea");
       if (::testing::Test::HasFatalFailure()) return;
       ASSERT_EQ(std::remove((t.archive.root() + "/sea").c_str()), 0);
       ASSERT_EQ(outcome([&] { t.ui->copy_file(t.root, "/sea", "A1", "V1"); }), "ok");
     },
     "The copy of movie sea from A1 to V1 failed: ", "retrieve_file"},
    // The archive refuses every store: the copy after the insert fails, the
    // upload itself does not.
    {"StoreRefusedByTheArchive",
     [] {
       bed::FtpArchive::Options o;
       o.fail_completion = 451;
       return o;
     }(),
     {}, [](FailedCopyLine& t) { t.insert(t.root, "/gale", t.bytes); },
     "The copy of movie gale from V1 to A1 failed: ", "store_file"},
};

TEST_P(FailedCopyLine, NamesTheMovieItsServersAndTheCause) {
  const Case& c = GetParam();
  c.run(*this);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(server.process().wait_out(c.line, 90s)) << server.process().out();
  // Only the failed copy has one, and only one.
  const std::vector<std::string> lines = failure_lines(server.process().out());
  ASSERT_EQ(lines.size(), 1u) << server.process().out();
  EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(c.cause, c.line.size()), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedCopyLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
