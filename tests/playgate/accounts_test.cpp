// playgate's accounts and server access list through the broker, as a
// client calls them, against omniNames and the stand-in stream manager.
#include "MSM.hh"
#include "bed.h"
#include "playgate.h"
#include "playgate_calls.h"
#include "sm_standin.h"

#include <crypt.h>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using pg_test::reject_code;

// Each test gets its own name server and stream manager, built in that order before the body runs
// and torn down in reverse after it.
class PlaygateAccounts : public ::testing::Test {
 protected:
  bed::NameServer names;
  bed::StreamManager sm;
};

TEST_F(PlaygateAccounts, LoginsAndUserChanges) {
  bed::Playgate::Options o;
  o.dir = bed::make_temp_dir("playgate-accounts");
  // crypt_r needs its work area zeroed before first use, hence the value-initialisation.
  crypt_data data{};
  // A two-character salt gives a traditional DES hash, so the file starts with an old-style line
  // that login must still accept.
  const std::string alice = std::string("alice:") + crypt_r("alicepw", "Qm", &data);
  { std::ofstream(o.dir + "/passwd") << alice << "\nnobody:x\n"; }
  // The gateway starts only after the block above has closed the stream, so it reads the finished
  // file.
  bed::Playgate gate(names, o);
  CORBA::Object_var entry = gate.entry();
  Playgate_var pg = Playgate::_narrow(entry.in());

  // The start added root after the lines that were there.
  EXPECT_EQ(bed::read_file(o.dir + "/passwd").rfind(alice + "\nnobody:x\nroot:", 0), 0u);
  MSMClient_var root = pg->regist("root", "rootpw");
  MSMAdmin_var admin = pg->admin(root.in());
  MSMClient_var old_line = pg->regist("alice", "alicepw");  // a DES line still logs in
  std::string reason;
  // A known user with a wrong password is refused with the auth code and this text, not let in as
  // a guest.
  EXPECT_EQ(reject_code([&] { pg->regist("alice", "nope"); }, &reason), Playgate::REJECT_AUTH_FAILED);
  EXPECT_EQ(reason, "Wrong password");
  MSMClient_var guest = pg->regist("carol", "any");  // unknown, let in as the guest
  EXPECT_EQ(reject_code([&] { pg->admin(guest.in()); }, &reason),
            Playgate::REJECT_INSUFFICIENT_AUTHORIZATION);
  EXPECT_EQ(reason, "You aren't superuser!");

  admin->addUser("bin", "binpw");
  EXPECT_EQ(reject_code([&] { admin->addUser("bin", "x"); }), Playgate::REJECT_ALREADY_EXISTS);
  // A newline in a user name is refused, since it would split the one-line-per-user file.
  EXPECT_EQ(reject_code([&] { admin->addUser("bo\nroot", "x"); }), Playgate::REJECT_BADARG);
  MSMClient_var bin = pg->regist("bin", "binpw");
  bin->passwd("binpw", "newpw");
  MSMClient_var bin_again = pg->regist("bin", "newpw");
  MSMAdmin::UserNameSeq_var users = admin->getUserList();
  // Four names: the two lines written before the start, root, and bin; the listing follows the
  // file's order, with the added user last.
  ASSERT_EQ(users->length(), 4u);
  EXPECT_STREQ(users[0].in(), "alice");
  EXPECT_STREQ(users[3].in(), "bin");

  // Recover undoes the last change: bin's old password is back.
  admin->recoverPasswdFile();
  MSMClient_var bin_old = pg->regist("bin", "binpw");
  admin->delUser("bin");
  EXPECT_EQ(reject_code([&] { admin->delUser("bin"); }, &reason), Playgate::REJECT_UNKNOWN_USER);
  EXPECT_EQ(reason, "User not found");
}

TEST_F(PlaygateAccounts, ServerAccessList) {
  bed::Playgate gate(names);
  CORBA::Object_var entry = gate.entry();
  Playgate_var pg = Playgate::_narrow(entry.in());
  MSMClient_var root = pg->regist("root", "rootpw");
  MSMAdmin_var admin = pg->admin(root.in());

  MSMAdmin::AccessRightSeq_var none = admin->getServerAccess();
  ASSERT_EQ(none->length(), 1u);  // no file: everyone, both rights
  EXPECT_STREQ(none[0].name.in(), "*");
  EXPECT_EQ(none[0].access, MSMAdmin::ACCESS_ALL);

  // Two changes in one call: "*" gains the read right, and root's entry is set to the admin right
  // alone.
  MSMAdmin::AccessRightSeq request;
  request.length(2);
  request[0].name = "*";
  request[0].access = MSMAdmin::ACCESS_READ;
  request[0].op = MSMAdmin::ACCESSOP_ADD;
  request[1].name = "root";
  request[1].access = MSMAdmin::ACCESS_ADMIN;
  request[1].op = MSMAdmin::ACCESSOP_SET;
  admin->setServerAccess(request);
  // The file holds a version line, then one "name: rights" line per entry.
  EXPECT_NE(bed::read_file(gate.dir() + "/serverACL").find("Version 1\n*: r\nroot: a\n"), std::string::npos);
  MSMAdmin::AccessRightSeq_var listed = admin->getServerAccess();
  ASSERT_EQ(listed->length(), 2u);
  EXPECT_STREQ(listed[1].name.in(), "root");
  EXPECT_EQ(listed[1].access, MSMAdmin::ACCESS_ADMIN);

  request.length(1);
  request[0].name = "bad name";
  // A name with a space in it is refused.
  EXPECT_EQ(reject_code([&] { admin->setServerAccess(request); }), Playgate::REJECT_BADARG);
  admin->recoverAccessFile();  // the twin of a new file is empty
  EXPECT_EQ(bed::read_file(gate.dir() + "/serverACL"), "");
}

}  // namespace
