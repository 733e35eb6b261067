// The road from an archive server to a video server: vaultgate orders the
// emulated archive to send a file to the data port of a title that filegate
// created on the stand-in content manager, as the main server's copy thread
// does.
#include "AS_proxy.hh"
#include "cm_standin.h"
#include "ftp_archive.h"
#include "gateway_bed.h"
#include "gateway_client.h"
#include "lock_manager_i.h"

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(ArchiveToVideoServer, TheTitleHoldsTheArchiveFilesBytes) {
  bed::orb();
  bed::NameServer& names = vg::names();
  bed::ContentManager cm;
  bed::FtpArchive archive;
  const std::string bytes = bed::random_bytes(6 * 1024 * 1024 + 5, 11);
  archive.put("movie.mpg", bytes);
  vg::Gateway vault({archive.host(), archive.port(), "", archive.user(), archive.password()});
  bed::Filegate gate(names);

  // The copy thread's steps: a client of each gateway, the title created,
  // the content manager's address, the archive sending to its data port,
  // the wait, the title closed, both clients given back.
  CORBA::Object_var obj = gate.entry();
  VFS_proxy_var vfs = VFS_proxy::_narrow(obj.in());
  VFS_proxy_client_var target = vfs->create_client();
  AS_proxy_client_var source = vault.entry()->create_client();
  vfs_CMCreateOut created;
  target->cmCreate(gw::create_request("movie.mpg"), created);
  CORBA::String_var address = target->getVFSIPAddress();
  lock_manager_var lm = create_lm();
  source->retrieve_file(lm.in(), "movie.mpg", address.in(),
                        static_cast<CORBA::UShort>(created.port));
  EXPECT_EQ(lm->wait(), lm_success);
  target->cmClose(created.handle);
  vault.entry()->close_client(source.in());
  vfs->close_client(target.in());

  EXPECT_EQ(cm.title("movie.mpg").size(), bytes.size());
  EXPECT_EQ(std::hash<std::string>{}(cm.title("movie.mpg")), std::hash<std::string>{}(bytes));
  vfs_CMTitleStatOut_var stat;
  VFS_proxy_client_var c = vfs->create_client();
  c->cmTitleStat("movie.mpg", stat.out());
  ASSERT_GE(stat->contentDescr.len, 1u);
  EXPECT_EQ(static_cast<uint32_t>(stat->contentDescr.val[0].playsize.var().low), bytes.size());
}

// The demo's copy tool waits on its latch only while the archive gateway is
// there: one that is gone releases nothing, and the copy ends as failed.
TEST(ArchiveToVideoServer, TheCopyToolEndsWhenTheArchiveGatewayIsGone) {
  bed::orb();
  bed::NameServer& names = vg::names();
  bed::ContentManager cm;
  const std::string hold = bed::make_temp_dir("hold") + "/hold";
  bed::write_file(hold, "");
  bed::FtpArchive archive({.hold_completion = hold});
  archive.put("movie.mpg", "bytes");
  vg::Gateway vault({archive.host(), archive.port(), "", archive.user(), archive.password()});
  bed::Filegate::Options o;
  o.name = "filegate_copy";  // the test before left its own name bound
  o.kill_name = "filegate_copy_kill";
  bed::Filegate gate(names, o);
  bed::Process copy({bed::program("copy_movie"), names.ior_file(), vault.name(), gate.name(),
                     "movie.mpg"});
  ASSERT_TRUE(bed::eventually(
      [&] { return bed::command_index(archive.commands(), "RETR movie.mpg") >= 0; }, 30s));
  vault.process().stop(9);
  EXPECT_EQ(copy.wait(60s), 1) << copy.out() << copy.err();
  unlink(hold.c_str());
}

}  // namespace
