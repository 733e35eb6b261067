// file_ops_test.cpp -- the file operations through the broker as a client
// calls them: koru_server with vaultgate over two archive emulators and
// filegate over the content-manager stand-in; a transfer, a removal, the
// per-file lines of the server records, and a restart with one archive's
// gateway gone.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "system_test.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using ms::outcome;
using namespace std::chrono_literals;

using ms::file_of;

bed::FtpArchive::Options on(const std::string& host) {
  bed::FtpArchive::Options o;
  o.host = host;
  return o;
}

struct FileOps : ms::SystemTest {
  bed::FtpArchive first, second{on("127.0.0.2")};
  bed::Vaultgate vault1{names, bed::Vaultgate::server_of(first), "vault1"};
  std::unique_ptr<bed::Vaultgate> vault2 =
      std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(second), "vault2");
  bed::ContentManager cm;
  bed::Filegate video{names};

  void SetUp() override {
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ui->register_VFS(root, "filegate", "V1", 0);
    ui->register_AS(root, "vault1", "A1");
    ui->register_AS(root, "vault2", "A2");
  }

  // The archive server's files once none is in a copy any more.
  ASdata* archive_files(const char* name, CORBA::ULong n) {
    ASdata* d = nullptr;
    bed::eventually([&] {
      delete d;
      d = ui->get_AS_info(root, name);
      if (d->files.length() != n) return false;
      for (CORBA::ULong k = 0; k < n; ++k)
        if (d->files[k].file_stat & 2) return false;
      return true;
    }, 60s);
    return d;
  }
};

TEST_F(FileOps, TransferRemoveAndAGatewayDownAtRestart) {
  const std::string bytes = bed::random_bytes(2 * 1048576 + 9, 5);
  insert(root, "/harbour", bytes);
  ASdata_var a1 = archive_files("A1", 1);  // the archive copy after the insert
  ASSERT_EQ(a1->files.length(), 1u);
  EXPECT_EQ(file_of(first.root() + "/harbour"), bytes);

  // Moved from one archive to the other: the source goes once the copy is whole.
  ASSERT_EQ(outcome([&] { EXPECT_EQ(ui->transfer_file(root, "/harbour", "A1", "A2"), 0); }), "ok");
  ASdata_var a2 = archive_files("A2", 1);
  EXPECT_TRUE(bed::eventually([&] { return ASdata_var(ui->get_AS_info(root, "A1"))->files.length() == 0; }));
  EXPECT_TRUE(bed::eventually([&] { return file_of(first.root() + "/harbour") == "<none>"; }));
  EXPECT_EQ(file_of(second.root() + "/harbour"), bytes);
  EXPECT_STREQ(a2->files[0].server_name.in(), "A2");
  EXPECT_STREQ(a2->files[0].file_name.in(), "harbour");
  EXPECT_EQ(a2->files[0].length, 2);
  EXPECT_TRUE(server.process().wait_out("thr_fun_remove_file: Movie transfered: /harbour"));
  EXPECT_TRUE(server.process().wait_out("harbour's status: 0"));

  // The video server's copy goes through its gateway.
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/harbour", "V1"); }), "ok");
  EXPECT_FALSE(cm.at("127.0.0.1").has_title("harbour"));
  VFSdata_var v1 = ui->get_VFS_info(root, "V1");
  EXPECT_EQ(v1->files.length(), 0u);
  EXPECT_EQ(v1->current_capacity, v1->total_capacity);

  // A gateway down at restart: its server and its copies are invalid.
  vault2->process().signal(9);
  vault2->process().wait();
  server.stop();
  start();
  a2 = ui->get_AS_info(root, "A2");
  EXPECT_EQ(a2->sys_stat, 2);
  ASSERT_EQ(a2->files.length(), 1u);
  EXPECT_EQ(a2->files[0].file_stat, 8);
  EXPECT_EQ(outcome([&] { ui->copy_file(root, "/harbour", "A2", "V1"); }),
            "The copy on the source can't be read now");
  movie_data_var d = ui->get_movie_info(root, "/harbour");
  ASSERT_EQ(d->present_AS.length(), 1u);
  EXPECT_EQ(d->present_AS[0].file_stat, 8);
}

TEST_F(FileOps, AStoppedGatewayDuringARemovalHoldsUpNoOtherClient) {
  const std::string bytes = bed::random_bytes(1048576, 6);
  insert(root, "/pier", bytes);
  ASdata_var a1 = archive_files("A1", 1);
  ASSERT_EQ(a1->files.length(), 1u);

  vault1.process().signal(SIGSTOP);
  std::atomic<bool> removed{false};
  std::thread removal([&] {
    ui->remove_file_from(root, "/pier", "A1");
    removed = true;
  });
  // The removal now waits for the stopped gateway, without the lock.
  ASSERT_TRUE(bed::eventually([&] {
    const std::string out = server.process().out();
    const auto at = out.find("<<remove_file_from>> /pier from A1 called");
    return at != std::string::npos && out.find("get AS proxy client", at) != std::string::npos;
  }));
  EXPECT_EQ(outcome([&] { system_manager::server_names_var all = ui->show_all_AS(root); }), "ok");
  EXPECT_EQ(outcome([&] { ASdata_var d = ui->get_AS_info(root, "A1"); }), "ok");
  EXPECT_FALSE(removed) << "the other calls were answered while the removal waited";
  vault1.process().signal(SIGCONT);
  removal.join();
  EXPECT_TRUE(bed::eventually([&] { return file_of(first.root() + "/pier") == "<none>"; }));
}

}  // namespace

