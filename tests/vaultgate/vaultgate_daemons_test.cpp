// vaultgate as a process against the FTP daemons of the test bed (the
// archive emulator, vsftpd, proftpd, pure-ftpd): the status of names that a
// glob reads and of a directory, a store under such a name, and listings
// without "." and "..". A daemon that is not unpacked here is skipped, with
// the reason. Then the emulator as archives that know fewer commands.
#include "ftp_archive.h"
#include "ftp_daemons.h"
#include "gateway_bed.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace {

template <typename D>
std::string missing() {
  if constexpr (std::is_same_v<D, bed::Vsftpd> || std::is_same_v<D, bed::FtpArchive>)
    return "";
  else
    return D::missing();
}

template <typename D>
class StandardDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = missing<D>(); !why.empty()) GTEST_SKIP() << why;
    daemon = std::make_unique<D>();
  }
  // vsftpd serves a directory of the real tree; the others shut the user in.
  vg::Server server() const {
    return std::is_same_v<D, bed::Vsftpd> ? bed::Vaultgate::server_of(*daemon)
                                          : vg::Server{daemon->host(), daemon->port(), "/",
                                                       daemon->user(), daemon->password()};
  }
  std::set<std::string> names(AS_proxy_client_ptr c) {
    AS_proxy_client::file_names_var listed = c->get_list_of_files();
    std::set<std::string> got;
    for (CORBA::ULong i = 0; i < listed->length(); ++i) got.insert(listed[i].in());
    EXPECT_EQ(got.size(), listed->length()) << "a name listed twice";
    return got;
  }
  std::unique_ptr<D> daemon;
};

struct DaemonNames {
  template <typename D>
  static std::string GetName(int) {
    if (std::is_same_v<D, bed::FtpArchive>) return "Emulator";
    if (std::is_same_v<D, bed::Vsftpd>) return "Vsftpd";
    return std::is_same_v<D, bed::Proftpd> ? "Proftpd" : "PureFtpd";
  }
};
using Daemons = ::testing::Types<bed::FtpArchive, bed::Vsftpd, bed::Proftpd, bed::PureFtpd>;
TYPED_TEST_SUITE(StandardDaemon, Daemons, DaemonNames);

TYPED_TEST(StandardDaemon, StatusOfNamesThatAGlobReads) {
  vg::Gateway gateway(this->server());
  AS_proxy_client_var c = gateway.client();
  EXPECT_EQ(this->names(c), std::set<std::string>{}) << "an empty directory";
  const std::string names[] = {"plain.mpg", "a b.mpg", "q[1].mpg", "st*r.mpg", "two  blanks.mpg"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    this->daemon->put(names[i], std::string(1000 + i, 'm'));
  this->daemon->put("a", "a file whose name is the first word of another");
  for (std::size_t i = 0; i < std::size(names); ++i) {
    file_status_var st;
    ASSERT_EQ(vg::code_of([&] { st = c->get_file_status(names[i].c_str()); }), 1) << names[i];
    EXPECT_EQ(st->Size, static_cast<CORBA::Long>(1000 + i)) << names[i];
    EXPECT_EQ(st->Is_in_cache, 0) << names[i];
    const std::string date = st->Modify_date.in();
    EXPECT_EQ(date.size(), 12u) << names[i];
    EXPECT_NE(date, std::string(12, ' ')) << names[i] << ": its date is known";
  }
  // Every daemon lists a directory's entries for its name: here the line
  // of the file box.mpg inside, which is not the directory's size.
  ASSERT_EQ(mkdir((this->daemon->root() + "/box.mpg").c_str(), 0755), 0);
  this->daemon->put("box.mpg/box.mpg", std::string(1005, 'b'));
  const struct {
    const char* name;
    int code;
  } refused[] = {{"nope.mpg", -10}, {"no pe.mpg", -10}, {"n[o]pe.mpg", -10}, {"box.mpg", -11}};
  for (const auto& r : refused)
    EXPECT_EQ(vg::code_of([&] { c->get_file_status(r.name); }), r.code) << r.name;
  std::set<std::string> all(std::begin(names), std::end(names));
  all.insert({"a", "box.mpg"});
  EXPECT_EQ(this->names(c), all);
}

TYPED_TEST(StandardDaemon, AStoreUnderANameWithABlankIsVerifiable) {
  const std::string movie(1048576 + 3, 's');
  vg::Gateway gateway(this->server());
  AS_proxy_client_var c = gateway.client();
  vg::Latches lm(1);
  vg::Sender sender(movie);
  c->store_file(lm[0], "new movie.mpg", "127.0.0.2", static_cast<CORBA::UShort>(sender.port()));
  EXPECT_EQ(lm.result(0), "lm_success") << gateway.out();
  EXPECT_EQ(vg::digest(bed::read_file(this->daemon->root() + "/new movie.mpg")), vg::digest(movie));
  file_status_var st = c->get_file_status("new movie.mpg");
  EXPECT_EQ(st->Size, static_cast<CORBA::Long>(movie.size()));
  c->delete_file("new movie.mpg");
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("new movie.mpg"); }), -10);
}

}  // namespace

namespace {

// The emulator as archives that know fewer commands: lines that end at the
// date are the asked file's; with neither MLST nor SIZE, a pattern name that
// NLST does not list is absent; with no listing line, the size from SIZE
// takes its date from MDTM.
TEST(ArchiveEmulator, StatusOnArchivesThatKnowFewerCommands) {
  const std::string blanks(12, ' ');
  struct {
    const char* what;
    bed::FtpArchive::Options options;
    const char* name;
    int code;
    CORBA::Long size;
    bool dated;
  } cases[] = {
      {"lines that end at the date, no SIZE",
       {.cached = {"big.mpg"}, .lines_end_at_date = true, .refused = {"SIZE"}}, "big.mpg", 1,
       1048576, true},
      {"no MLST, no SIZE: present", {.refused = {"MLST", "SIZE"}}, "a b.mpg", 1, 800000, true},
      {"no MLST, no SIZE: absent", {.refused = {"MLST", "SIZE"}}, "no pe.mpg", -10, 0, false},
      {"no MLST, no SIZE: absent pattern", {.refused = {"MLST", "SIZE"}}, "n[o]pe.mpg", -10, 0,
       false},
      {"no LIST, no MLST", {.refused = {"LIST", "MLST"}}, "a b.mpg", 1, 800000, true},
  };
  for (auto& k : cases) {
    bed::FtpArchive archive(k.options);
    archive.put("big.mpg", std::string(1048576, 'g'));
    archive.put("a b.mpg", std::string(800000, 'a'));
    vg::Gateway gateway(bed::Vaultgate::server_of(archive));
    AS_proxy_client_var c = gateway.client();
    file_status_var st;
    const int code = vg::code_of([&] { st = c->get_file_status(k.name); });
    EXPECT_EQ(code, k.code) << k.what;
    if (code != 1 || k.code != 1) continue;
    EXPECT_EQ(st->Size, k.size) << k.what;
    EXPECT_EQ(st->Is_in_cache, k.options.cached.empty() ? 0 : 1) << k.what;
    const std::string date = st->Modify_date.in();
    EXPECT_EQ(date.size(), 12u) << k.what;
    EXPECT_NE(date, blanks) << k.what << ": its date is known";
  }
}

}  // namespace

namespace {

// The design's own archive: lines that end at the date, and no MLST to ask
// what a name is. A directory named like the file lists one such line per
// entry; two of them for one name are no file's listing.
TEST(ArchiveEmulator, ADirectoryOfTwoFilesIsNoFileWhereLinesEndAtTheDate) {
  bed::FtpArchive archive({.lines_end_at_date = true, .refused = {"MLST"}});
  ASSERT_EQ(mkdir((archive.root() + "/box.mpg").c_str(), 0755), 0);
  archive.put("box.mpg/a.mpg", std::string(1000, 'a'));
  archive.put("box.mpg/b.mpg", std::string(2000, 'b'));
  archive.put("movie.mpg", std::string(3000, 'm'));
  vg::Gateway gateway(bed::Vaultgate::server_of(archive));
  AS_proxy_client_var c = gateway.client();
  std::string reason;
  EXPECT_EQ(vg::code_of([&] { c->get_file_status("box.mpg"); }, &reason), -11);
  EXPECT_EQ(reason, "Cannot get file size.");
  file_status_var st;
  ASSERT_EQ(vg::code_of([&] { st = c->get_file_status("movie.mpg"); }), 1);
  EXPECT_EQ(st->Size, 3000);
}

}  // namespace
