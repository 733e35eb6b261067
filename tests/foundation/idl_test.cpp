// Interface definitions: constants with their gaps, repository ids, and a
// record whose empty sequences travel as such.
#include "AS_proxy.hh"
#include "bed.h"
#include "VFS_proxy.hh"
#include "killMe.hh"
#include "uinterf.hh"

#include <gtest/gtest.h>
#include <omniORB4/cdrStream.h>

#include <cstring>
#include <string>

// Each row pairs a constant's name, the value it compiles to and the value expected. The name goes
// into the failure message so a wrong row can be told apart from the rest. The FILE_ and MOVIE_
// groups step 0, 1, 2, 4, 8… after their zero state, so each row pins an exact bit.
TEST(Idl, ConstantsKeepTheirValues) {
  const struct {
    const char* name;
    long got, want;
  } rows[] = {
      {"FILE_READY", FILE_READY, 0},         {"FILE_BUSY", FILE_BUSY, 1},
      {"FILE_UPLOADING", FILE_UPLOADING, 2}, {"FILE_LOCKED", FILE_LOCKED, 4},
      {"FILE_INVALID", FILE_INVALID, 8},     {"SYSTEM_IDLE", SYSTEM_IDLE, 0},
      {"SYSTEM_NOT_ATTACHED", SYSTEM_NOT_ATTACHED, 1},
      {"SYSTEM_INVALID", SYSTEM_INVALID, 2}, {"SYSTEM_BUSY", SYSTEM_BUSY, 4},
      {"MOVIE_IDLE", MOVIE_IDLE, 0},         {"MOVIE_UNKNOWN", MOVIE_UNKNOWN, 1},
      {"MOVIE_BUSY", MOVIE_BUSY, 2},         {"MOVIE_LOCKED", MOVIE_LOCKED, 4},
      {"MOVIE_CREATING", MOVIE_CREATING, 8}, {"MOVIE_ABSTRACT", MOVIE_ABSTRACT, 16},
      {"MOVIE_ARCHIVE", MOVIE_ARCHIVE, 32},
      {"directory READ_ACCESS", directory_manager::READ_ACCESS, 1},
      {"movie WRITE_ACCESS", movie_manager::WRITE_ACCESS, 2},
      {"RTYPE_RELATIVE", RTYPE_RELATIVE, 1}, {"lm_success", lm_success, 1},
      {"vfs_SESSION_HANDLELEN", vfs_SESSION_HANDLELEN, 30},
      {"vfs_CMACCESS_ALL", vfs_CMACCESS_ALL, 7}, {"vfs_CM_Create", vfs_CM_Create, 64},
      {"vfs_CMSTATUS_INDEX_FILE_OPEN_ERROR", vfs_CMSTATUS_INDEX_FILE_OPEN_ERROR, 24},
      {"vfs_CMPLAYSIZE_DEFAULT", vfs_CMPLAYSIZE_DEFAULT, 3},
      {"vfs_CMACCESSOP_REMOVE", vfs_CMACCESSOP_REMOVE, 1},
  };
  // EXPECT_EQ does not stop the test, so every wrong constant is reported in one run, not just the
  // first.
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

// The ids are compared as exact strings: "IDL:", the scoped name and ":1.0". A nested exception is
// scoped under its interface with "/". Any prefix before the name makes these fail.
TEST(Idl, RepositoryIdsHaveNoPrefix) {
  EXPECT_STREQ(user_interface::_PD_repoId, "IDL:user_interface:1.0");
  EXPECT_STREQ(AS_proxy::_PD_repoId, "IDL:AS_proxy:1.0");
  EXPECT_STREQ(AS_proxy_client::_PD_repoId, "IDL:AS_proxy_client:1.0");
  EXPECT_STREQ(AS_proxy::AS_proxy_exception::_PD_repoId, "IDL:AS_proxy/AS_proxy_exception:1.0");
  EXPECT_STREQ(VFS_proxy::VFS_proxy_exception::_PD_repoId,
               "IDL:VFS_proxy/VFS_proxy_exception:1.0");
  EXPECT_STREQ(VFS_proxy_client::_PD_repoId, "IDL:VFS_proxy_client:1.0");
  EXPECT_STREQ(killMe::_PD_repoId, "IDL:killMe:1.0");
  EXPECT_STREQ(user_invalid::_PD_repoId, "IDL:user_invalid:1.0");
}

TEST(Idl, RecordsTravelFieldByField) {
  bed::orb();  // string marshalling needs the ORB's code sets
  movie_data md;
  md.cd.owner = "root";
  md.length = 1.5f;
  md.best_choice = "Not available";
  md.movie_stat = MOVIE_ABSTRACT;
  cdrMemoryStream stream;
  // md is marshalled into a memory stream and read back into a fresh record. The three sequences
  // were never set on md, so they must come back with length zero.
  md >>= stream;
  movie_data back;
  back <<= stream;
  EXPECT_EQ(back.present_AS.length(), 0u);
  EXPECT_EQ(back.present_VFS.length(), 0u);
  EXPECT_EQ(back.res_list.length(), 0u);
  EXPECT_STREQ(back.best_choice.in(), "Not available");

  // A session handle keeps all 30 bytes, zero bytes included.
  vfs_CMSessionHandle h;
  // Every third byte (i = 0, 3, 6, …) is zero and the rest are 0x80 plus i; for example, i = 1
  // gives 0x81. This covers embedded zero bytes and high bytes in one handle.
  for (int i = 0; i < 30; ++i) h.handle[i] = static_cast<CORBA::Char>(i % 3 == 0 ? 0 : 0x80 + i);
  cdrMemoryStream hs;
  h >>= hs;
  // A buffer of exactly 30 bytes shows the handle goes out as a fixed array, with no length or
  // terminator added.
  EXPECT_EQ(hs.bufSize(), 30u);
  vfs_CMSessionHandle hb;
  hb <<= hs;
  // memcmp over all 30 bytes is used because a string compare would stop at byte 0, which is zero.
  EXPECT_EQ(0, std::memcmp(hb.handle, h.handle, 30));
}
