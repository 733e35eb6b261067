// vaultgate as a process against the standard FTP daemons of the test bed
// (vsftpd, proftpd, pure-ftpd): the status of names that a glob reads, a
// store under such a name, and listings without "." and "..". A daemon
// that is not unpacked here is skipped, with the reason.
#include "ftp_archive.h"
#include "ftp_daemons.h"
#include "gateway_bed.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace {

template <typename D>
std::string missing() {
  if constexpr (std::is_same_v<D, bed::Vsftpd>)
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
    if (std::is_same_v<D, bed::Vsftpd>) return "Vsftpd";
    return std::is_same_v<D, bed::Proftpd> ? "Proftpd" : "PureFtpd";
  }
};
using Daemons = ::testing::Types<bed::Vsftpd, bed::Proftpd, bed::PureFtpd>;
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
  for (const char* absent : {"nope.mpg", "no pe.mpg", "n[o]pe.mpg"})
    EXPECT_EQ(vg::code_of([&] { c->get_file_status(absent); }), -10) << absent;
  std::set<std::string> all(std::begin(names), std::end(names));
  all.insert("a");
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
