// persistence_test.cpp -- the save file under stress, end to end: kill -9
// while saving, a full file system, a missing current file, a damaged file,
// and eight clients at once.
#include "cm_standin.h"
#include "file_checks.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "server_client.h"
#include "vaultgate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ms::file_of;
using ms::outcome;

// How long a copy or a deletion through a gateway and its daemon may take
// on a loaded machine, where its few calls and 200 kB take seconds.
constexpr auto kRemoteWork = 60s;

// A save file with these archive servers (name, gateway) and one movie /m
// in the root whose copy m is stored on the first.
std::string archived_movie(const std::vector<std::pair<std::string, std::string>>& archives) {
  auto lines = [](int tabs, std::initializer_list<std::string> values) {
    std::string out;
    for (const auto& v : values) out += std::string(static_cast<std::size_t>(tabs), '\t') + v + "\n";
    return out;
  };
  std::string servers;
  for (const auto& [name, gateway] : archives) servers += lines(1, {name, gateway}) + "\n";
  return "vfs server configuration file\n{ registered VFS\n}\n{ registered AS\n" + servers +
         "}\n{ root directory\n" +
         lines(1, {"root", "0", "1", "{ directories", "}", "{ movies"}) +
         lines(2, {"m", "0", "1", "0", "0"}) + lines(3, {"m", "MPEG1", "sample", "{ bitstreams"}) +
         lines(4, {"main", "1", "1500000", "", "0", "0  5", "", "0"}) + "\n" + lines(3, {"}"}) +
         lines(2, {"{ registration_list", "}", "{ file_list", "}", "{ archive_list"}) +
         lines(3, {"m", "0", "0", "0", "0", "-1", "0", archives.front().first}) + "\n" +
         lines(2, {"}"}) + "\n" + lines(1, {"}"}) + "}\nend of vfs server configuration file\n";
}

// Fills the file system of dir up to its last byte.
void fill_up(const std::string& dir) {
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size())) {
  }
}

struct Saved : ::testing::Test {
  bed::NameServer names;
  std::unique_ptr<bed::KoruServer> server;
  user_interface_var ui;
  session_context root{};
  std::vector<std::string> env;  // "NAME=value" for the server

  void make(const std::string& home = "") {
    server = std::make_unique<bed::KoruServer>(names, home);
    bed::write_file(server->path("user_data_file"),
                    "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:4:/\ncid:qJ:5:/\n");
  }
  void start() {
    ASSERT_TRUE(server->start(env)) << server->process().out();
    ui = ms::narrow(*server);
    root = ms::login(ui, "root", "");
  }
  void TearDown() override {
    if (server) server->stop();
  }
  std::vector<std::string> root_dirs() {
    dir_contents_var c = ui->list_contents(root);
    std::vector<std::string> out;
    for (CORBA::ULong k = 0; k < c->subdirs.length(); ++k) out.push_back(c->subdirs[k].name.in());
    return out;
  }
  std::string save_file() { return bed::read_file(server->path("filegate_save.conf")); }
  // The save's temporaries in the home directory.
  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    if (DIR* d = opendir(server->home().c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("filegate_save.conf.tmp.", 0) == 0)
          out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
};

TEST_F(Saved, KillNineWhileSavingLoadsTheStateBeforeOrAfter) {
  make();
  start();
  int made = 0;  // directories d0 ... d(made-1) are known to be saved
  for (int round = 0; round < 6; ++round) {
    std::atomic<int> acked{made};
    std::atomic<bool> stop{false};
    std::thread writer([&, ui = user_interface::_duplicate(ui), s = root] {
      user_interface_var keep(ui);
      for (int k = acked.load(); !stop; ++k) {
        const std::string name = "d" + std::to_string(k);
        if (outcome([&] { keep->create_dir(s, name.c_str()); }) != "ok") return;
        acked = k + 1;
      }
    });
    // Let some saves through (each change is answered once its save is on
    // disk, and a loaded machine's disk takes seconds a save), so that there
    // is a backup for the kill to spare; then kill at whatever moment it is.
    const int wanted = made + 3 + round;
    const bool saved = bed::eventually([&] { return acked.load() >= wanted; }, 180s);
    server->kill();
    stop = true;
    writer.join();
    ASSERT_TRUE(saved) << "round " << round << ": " << acked.load() - made << " of the "
                       << wanted - made << " changes waited for were saved within 180 s";
    EXPECT_EQ(access(server->path("filegate_save.conf.old").c_str(), F_OK), 0)
        << "the kill took the backup save";
    start();
    const auto dirs = root_dirs();
    ASSERT_GE(static_cast<int>(dirs.size()), acked.load()) << "a saved change was lost";
    ASSERT_LE(static_cast<int>(dirs.size()), acked.load() + 1);
    for (std::size_t k = 0; k < dirs.size(); ++k) EXPECT_EQ(dirs[k], "d" + std::to_string(k));
    EXPECT_EQ(server->process().out().find("expected"), std::string::npos)
        << server->process().out();
    made = static_cast<int>(dirs.size());
  }
  EXPECT_NE(access(server->path("filegate_save.conf.damaged").c_str(), F_OK), 0);
  EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "the kills' leftovers stay";
}

TEST_F(Saved, LeftoverTemporariesAreRemovedAtStart) {
  make();
  const std::string hex = "00112233445566ff";
  const std::vector<std::string> leftovers = {"filegate_save.conf.tmp." + hex,
                                              "filegate_save.conf.damaged.tmp." + hex,
                                              "filegate_save.conf.old.tmp." + hex,
                                              "filegate_save.conf.journal.tmp." + hex,
                                              "user_data_file.temp"};
  const std::vector<std::string> others = {"filegate_save.conf.tmp.mine", "notes.tmp." + hex};
  for (const auto& name : leftovers) bed::write_file(server->path(name), "half a file");
  for (const auto& name : others) bed::write_file(server->path(name), "someone's");
  start();
  for (const auto& name : leftovers) {
    EXPECT_NE(access(server->path(name).c_str(), F_OK), 0) << name;
    EXPECT_NE(server->process().out().find("Removed " + server->path(name) +
                                           ", a temporary file left by an earlier run\n"),
              std::string::npos)
        << server->process().out();
  }
  for (const auto& name : others) EXPECT_EQ(bed::read_file(server->path(name)), "someone's");
  // Cleared before the name is bound, and a password change works again.
  const std::string out = server->process().out();
  EXPECT_LT(out.find("Removed "), out.find("The main KORU server has been bound"));
  EXPECT_EQ(outcome([&] { ui->change_passwd(root, "ann", "", "new one"); }), "ok");
}

// A home on a 256 KiB tmpfs that the test fills and frees; failed saves
// are tried again every second, and a change waits a second for its save.
struct FullHome : Saved {
  std::string home;
  bool mount_home() {
    home = bed::make_temp_dir("koru_full");
    if (mount("tmpfs", home.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
    mounted = true;
    env = {"KORU_LOOP_PERIOD=1", "KORU_SAVE_WAIT=1"};
    make(home);
    return true;
  }
  void free_up() { ::unlink((home + "/filler").c_str()); }
  void TearDown() override {
    Saved::TearDown();
    server.reset();
    if (mounted) umount(home.c_str());
  }
  bool mounted = false;
};

// A change whose save cannot reach the disk is answered with the failure,
// never done: the previous file stays, the server keeps the change, and
// tries the save again until one lands, with no other change to carry it.
// A kill meanwhile loads what the callers were told was saved.
TEST_F(FullHome, AChangeWhoseSaveCannotLandIsAnsweredWithTheFailure) {
  if (!mount_home()) GTEST_SKIP() << "no tmpfs can be mounted here";
  start();
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "before"); }), "ok");
  const std::string before = save_file();
  fill_up(home);
  const std::string big(150, 'y');
  const std::string answer = outcome([&] { ui->create_dir(root, big.c_str()); });
  EXPECT_NE(answer.find("The change is not saved (write: No space left on device)"),
            std::string::npos)
      << answer;
  EXPECT_NE(server->process().out().find("!!! Error during writing configuration file"),
            std::string::npos);
  EXPECT_EQ(save_file(), before);
  EXPECT_EQ(root_dirs().size(), 2u);  // the server keeps running with its state
  server->kill();
  start();
  EXPECT_EQ(root_dirs(), std::vector<std::string>{"before"}) << "as the caller was told";

  // Answered failed, kept, and saved once the disk has room.
  EXPECT_NE(outcome([&] { ui->create_dir(root, big.c_str()); }), "ok");
  free_up();
  EXPECT_TRUE(bed::eventually([&] { return save_file().find(big) != std::string::npos; }, 60s))
      << server->process().out();
  EXPECT_NE(server->process().out().find("The save file is not up to date ("), std::string::npos);
  server->kill();
  start();
  EXPECT_EQ(root_dirs(), (std::vector<std::string>{"before", big}));
}

// A copy's removal whose save fails keeps its stored file until a save
// that no longer lists the copy is on disk: else a restart would load a
// copy whose file is gone. The removal is answered failed; the save is
// tried again until it lands, and then the file goes.
TEST_F(FullHome, ARemovalWhoseSaveFailsIsAnsweredFailedAndDoneOnceASaveLands) {
  if (!mount_home()) GTEST_SKIP() << "no tmpfs can be mounted here";
  bed::FtpArchive archive;
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault1");
  archive.put("m", "bytes");
  bed::write_file(server->path("filegate_save.conf"), archived_movie({{"A1", "vault1"}}));
  start();
  auto archived = [&] {
    ASdata_var a = ui->get_AS_info(root, "A1");
    return a->files.length();
  };
  ASSERT_EQ(archived(), 1u) << server->process().out();
  fill_up(home);
  const std::string answer = outcome([&] { ui->remove_file_from(root, "/m", "A1"); });
  EXPECT_NE(answer.find("The change is not saved ("), std::string::npos) << answer;
  EXPECT_NE(server->process().out().find(
                "The save failed: 1 remote deletion waits for a save that succeeds\n"),
            std::string::npos)
      << server->process().out();
  EXPECT_EQ(file_of(archive.root() + "/m"), "bytes") << "its save is not on disk";
  EXPECT_EQ(archived(), 0u);

  free_up();
  EXPECT_TRUE(bed::eventually([&] { return file_of(archive.root() + "/m") == "<none>"; }, 60s))
      << "a save tried again landed\n" << server->process().out();
  server->kill();
  start();
  EXPECT_EQ(archived(), 0u);
}

// The same for a movie's removal, killed while the home is still full: the
// movie and its file are there after the start, as its caller was told.
TEST_F(FullHome, AMovieRemovalAnsweredFailedIsThereAfterAKill) {
  if (!mount_home()) GTEST_SKIP() << "no tmpfs can be mounted here";
  bed::FtpArchive archive;
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault1");
  archive.put("m", "bytes");
  bed::write_file(server->path("filegate_save.conf"), archived_movie({{"A1", "vault1"}}));
  start();
  fill_up(home);
  EXPECT_NE(outcome([&] { ui->remove_movie(root, "/m"); }), "ok");
  server->kill();
  free_up();
  start();
  movie_data_var info;
  EXPECT_EQ(outcome([&] { info = ui->get_movie_info(root, "/m"); }), "ok");
  ASdata_var a = ui->get_AS_info(root, "A1");
  EXPECT_EQ(a->files.length(), 1u);
  EXPECT_EQ(file_of(archive.root() + "/m"), "bytes");
}

// An insert whose sender is the movie's only copy, its upload ended while
// the home is full: the uploaded title is kept, the copy stays completing
// and becomes complete once space frees; then its archive copy is made.
TEST_F(FullHome, AnUploadEndedWhileTheHomeIsFullKeepsItsTitle) {
  if (!mount_home()) GTEST_SKIP() << "no tmpfs can be mounted here";
  bed::ContentManager cm;
  bed::Filegate video(names);
  bed::FtpArchive archive;
  bed::Vaultgate vault(names, bed::Vaultgate::server_of(archive), "vault1");
  start();
  ASSERT_EQ(outcome([&] { ui->register_VFS(root, "filegate", "V1", 0); }), "ok");
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault1", "A1"); }), "ok");
  const std::string bytes = bed::random_bytes(300000, 7);
  const int port = bed::free_port();
  ASSERT_EQ(outcome([&] { ui->insert_movie(root, ms::attributes("/m", bytes.size(), port)); }),
            "ok");
  // Filled once the upload is under way: its journal line is on disk by
  // then, and only its end meets the full home.
  const int fd = bed::connect_from("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  fill_up(home);
  EXPECT_TRUE(bed::send_all(fd, bytes));
  ::close(fd);
  const std::string waits =
      "The save that records m on V1 failed: the copy stays completing, what it wrote kept, "
      "until a save that records it lands\n";
  ASSERT_TRUE(bed::eventually(
      [&] { return server->process().out().find(waits) != std::string::npos; }, 60s))
      << server->process().out();
  EXPECT_TRUE(cm.at("127.0.0.1").title("m") == bytes) << "the title stays";
  VFSdata_var v = ui->get_VFS_info(root, "V1");
  ASSERT_EQ(v->files.length(), 1u);
  EXPECT_NE(v->files[0].file_stat & FILE_UPLOADING, 0) << "complete to no one yet";
  free_up();
  EXPECT_TRUE(bed::eventually([&] { return file_of(archive.root() + "/m") == bytes; }, 60s))
      << server->process().out();
  EXPECT_TRUE(cm.at("127.0.0.1").title("m") == bytes);
  EXPECT_EQ(server->process().out().find("Movie not present on source"), std::string::npos);
  server->kill();
  start();
  v = ui->get_VFS_info(root, "V1");
  ASSERT_EQ(v->files.length(), 1u);
  EXPECT_EQ(v->files[0].file_stat & FILE_UPLOADING, 0);
}

// Two archives behind their gateways, /m stored on the first, for the
// restarts that must finish what a stop left on them.
struct Unfinished : Saved {
  std::string hold = bed::make_temp_dir("hold") + "/hold";
  std::string bytes = bed::random_bytes(200000, 5);
  std::unique_ptr<bed::FtpArchive> arch1, arch2;
  std::unique_ptr<bed::Vaultgate> vault1, vault2;
  std::vector<std::string> vault2_env;  // "NAME=value" for A2's gateway
  std::string journal;                  // the journal an earlier run left, if any

  void serve(bed::FtpArchive::Options first, bed::FtpArchive::Options second,
             const std::string& home = "") {
    arch1 = std::make_unique<bed::FtpArchive>(first);
    arch2 = std::make_unique<bed::FtpArchive>(second);
    vault1 = std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(*arch1), "vault1");
    vault2 = std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(*arch2), "vault2",
                                              vault2_env);
    arch1->put("m", bytes);
    make(home);
    bed::write_file(server->path("filegate_save.conf"),
                    archived_movie({{"A1", "vault1"}, {"A2", "vault2"}}));
    if (!journal.empty()) bed::write_file(server->path("filegate_save.conf.journal"), journal);
    start();
  }
  std::size_t listed(const std::string& archive) {
    ASdata_var a = ui->get_AS_info(root, archive.c_str());
    return a->files.length();
  }
  // The gateway's transfers that koru_server started have ended.
  static bool transfers_ended(bed::Vaultgate& gate) {
    return bed::eventually([&] {
      const std::string out = gate.process().out();
      return ms::count(out, "() thread start") == ms::count(out, "() thread end");
    }, 30s);
  }
  void TearDown() override {
    ::unlink(hold.c_str());
    if (arch1) arch1->release();
    Saved::TearDown();
  }
};

TEST_F(Unfinished, ATargetACopyWroteWhenKilledIsRemovedAtTheNextStart) {
  bed::write_file(hold, "");
  bed::FtpArchive::Options held;
  held.hold_completion = hold;
  serve({}, held);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == bytes; }, kRemoteWork));
  server->kill();
  ::unlink(hold.c_str());
  ASSERT_TRUE(transfers_ended(*vault2));
  ASSERT_EQ(file_of(arch2->root() + "/m"), bytes) << "whole, and listed nowhere";
  start();
  EXPECT_NE(server->process().out().find(
                "Removing m from A2: a copy was writing it when the server stopped\n"),
            std::string::npos)
      << server->process().out();
  // Carried out once the name is bound, beside the calls.
  EXPECT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == "<none>"; },
                              kRemoteWork));
  EXPECT_EQ(file_of(arch1->root() + "/m"), bytes);
  EXPECT_EQ(listed("A1"), 1u);
  EXPECT_EQ(listed("A2"), 0u);
  // Finished: the next start has nothing left to do.
  server->stop();
  start();
  EXPECT_EQ(server->process().out().find("Removing "), std::string::npos);
}

// A copy whose end its save cannot record (the home full, or the save's
// step that keeps the previous file refused) is complete to no one, and
// nothing it wrote is thrown away: it stays completing, its file kept, and
// becomes complete once a save tried again lands, with no other change to
// carry it. A kill meanwhile leaves what the journal says: the start
// removes it, as any unfinished copy.
struct FailedSaves : Unfinished {
  void copy_whose_save_fails(bool full, bool crash) {
    std::string home;
    if (full) {
      home = bed::make_temp_dir("koru_full");
      if (mount("tmpfs", home.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
      mounted = home;
    }
    env = {"KORU_LOOP_PERIOD=1", "KORU_SAVE_WAIT=1"};
    bed::write_file(hold, "");
    bed::FtpArchive::Options held;
    held.hold_completion = hold;
    serve({}, held, home);
    ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
    ASSERT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == bytes; },
                                kRemoteWork));
    const std::string old = server->path("filegate_save.conf.old");
    if (full) {
      fill_up(home);
    } else {
      ::unlink(old.c_str());
      ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
    }
    ::unlink(hold.c_str());
    // Its record complete, still being completed, or gone.
    auto state = [&] {
      ASdata_var a = ui->get_AS_info(root, "A2");
      if (a->files.length() == 0) return std::string("gone");
      return std::string((a->files[0].file_stat & FILE_UPLOADING) ? "running" : "complete");
    };
    const std::string waits =
        "The save that records m on A2 failed: the copy stays completing, what it wrote kept, "
        "until a save that records it lands\n";
    ASSERT_TRUE(bed::eventually(
        [&] { return server->process().out().find(waits) != std::string::npos; }, 60s))
        << server->process().out();
    EXPECT_EQ(state(), "running") << "no save has it";
    EXPECT_EQ(file_of(arch2->root() + "/m"), bytes) << "what it wrote stays";
    if (crash) {
      server->kill();
    } else if (full) {
      ::unlink((home + "/filler").c_str());
    } else {
      ::rmdir(old.c_str());
    }
    if (crash) {
      if (full) ::unlink((home + "/filler").c_str());
      else ::rmdir(old.c_str());
      start();
      EXPECT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == "<none>"; },
                                  kRemoteWork))
          << server->process().out();
      EXPECT_EQ(listed("A2"), 0u);
    } else {
      EXPECT_TRUE(bed::eventually([&] { return state() == "complete"; }, 60s))
          << server->process().out();
      EXPECT_NE(server->process().out().find(
                    "The save that records m on A2 is on disk: the copy is complete\n"),
                std::string::npos);
      server->kill();
      start();
      EXPECT_EQ(listed("A2"), 1u);
      EXPECT_EQ(file_of(arch2->root() + "/m"), bytes);
    }
    EXPECT_EQ(listed("A1"), 1u);
    EXPECT_EQ(file_of(arch1->root() + "/m"), bytes);
  }
  void TearDown() override {
    Unfinished::TearDown();
    server.reset();
    if (!mounted.empty()) umount(mounted.c_str());
  }
  std::string mounted;
};

TEST_F(FailedSaves, TheHomeFull) { copy_whose_save_fails(true, false); }
TEST_F(FailedSaves, TheKeepStepRefused) { copy_whose_save_fails(false, false); }
TEST_F(FailedSaves, TheHomeFullAndAKill) { copy_whose_save_fails(true, true); }

// The source of a running copy is removed: its deletion waits for the
// copy, which a stop cuts short. The next start removes it, and the target
// the copy was writing.
TEST_F(Unfinished, ADeletionParkedForAReaderAtAStopIsCarriedOutAtTheNextStart) {
  bed::FtpArchive::Options stalling;
  stalling.pause_retr_after = 50000;
  stalling.pause_retr_count = 1;
  serve(stalling, {});
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] {
    return bed::command_index(arch1->commands(), "PAUSED RETR m") >= 0;
  }, kRemoteWork));
  ASSERT_EQ(outcome([&] { ui->remove_movie(root, "/m"); }), "ok");
  EXPECT_EQ(file_of(arch1->root() + "/m"), bytes) << "a copy still reads it";
  EXPECT_EQ(server->stop(), 0);
  arch1->release();
  ASSERT_TRUE(transfers_ended(*vault1));
  ASSERT_TRUE(transfers_ended(*vault2));
  ASSERT_EQ(file_of(arch1->root() + "/m"), bytes) << "listed nowhere";
  start();
  const std::string out = server->process().out();
  EXPECT_NE(out.find("Removing m from A1: its deletion was owed when the server stopped\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Removing m from A2: a copy was writing it when the server stopped\n"),
            std::string::npos);
  EXPECT_TRUE(bed::eventually([&] { return file_of(arch1->root() + "/m") == "<none>"; },
                              kRemoteWork));
  EXPECT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == "<none>"; },
                              kRemoteWork));
  EXPECT_EQ(listed("A1") + listed("A2"), 0u);
}

// Every file of a directory, by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_type == DT_REG) out[e->d_name] = bed::read_file(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

// The open flags of the descriptor through which process pid holds path,
// or -1 when it holds none.
long open_flags(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  long flags = -1;
  if (DIR* d = opendir(fds.c_str())) {
    while (const dirent* e = readdir(d)) {
      char target[4096];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
      std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
      for (std::string word; info >> word;)
        if (word == "flags:" && info >> word) flags = std::stol(word, nullptr, 8);
    }
    closedir(d);
  }
  return flags;
}

// One koru_server per home. A second start on a home in use stops at once
// and changes nothing: not the first server's files and journal, not a
// temporary file of its save, not the target its copy is writing, which
// the second would otherwise take for a crashed run's work. The first
// server's copy ends well; once it is killed with -9, a start succeeds.
TEST_F(Unfinished, ASecondServerOnAHomeInUseStopsAndChangesNothing) {
  bed::write_file(hold, "");
  bed::FtpArchive::Options held;
  held.hold_completion = hold;
  serve({}, held);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] { return file_of(arch2->root() + "/m") == bytes; }, kRemoteWork));
  const std::string saving = "filegate_save.conf.tmp.00112233445566ff";
  bed::write_file(server->path(saving), "a save the first server is writing");
  const auto before = files_in(server->home());
  ASSERT_NE(before.at("filegate_save.conf.journal").find("A2"), std::string::npos)
      << "the copy's target is journaled";

  bed::KoruServer second(names, server->home(), "koru_second");
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.process().wait(), 1);
  EXPECT_EQ(second.process().out(), "Can't start: another koru_server (pid " +
                                        std::to_string(server->process().pid()) +
                                        ") uses the home " + server->home() + "\n");
  EXPECT_TRUE(files_in(server->home()) == before) << "the home is as the first server left it";
  EXPECT_EQ(bed::command_index(arch2->commands(), "DELE m"), -1);
  // The lock is the first server's alone: its programs would not inherit it.
  const long flags = open_flags(server->process().pid(), server->path("koru_server.lock"));
  ASSERT_GE(flags, 0) << "the first server holds its home's lock file";
  EXPECT_NE(flags & O_CLOEXEC, 0);

  ::unlink(hold.c_str());
  ::unlink(server->path(saving).c_str());
  EXPECT_TRUE(bed::eventually([&] {
    movie_data_var d = ui->get_movie_info(root, "/m");
    return d->present_AS.length() == 2 && d->present_AS[0].file_stat == 0 &&
           d->present_AS[1].file_stat == 0;
  }, 30s)) << server->process().out();
  EXPECT_EQ(file_of(arch2->root() + "/m"), bytes);

  server->kill();
  start();
  EXPECT_EQ(listed("A1") + listed("A2"), 2u);
}

// A copy is seen complete only once the save that records its end is on
// disk: a kill -9 at the first sight of it, in the listing of its server
// or in its movie's status, keeps the copy, and the next start removes
// nothing. Each save is slowed, so that the kill falls while the copy's own
// save is on its way to disk.
TEST_F(Unfinished, ACopySeenCompleteSurvivesAKillNineAtOnce) {
  env = {"KORU_TEST_SAVE_DELAY=2"};
  serve({}, {});
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  auto seen_complete = [&] {
    ASdata_var a = ui->get_AS_info(root, "A2");
    if (a->files.length() == 1 && a->files[0].file_stat == 0) return true;
    movie_data_var d = ui->get_movie_info(root, "/m");
    return d->present_AS.length() == 2 && d->present_AS[1].file_stat == 0;
  };
  ASSERT_TRUE(bed::eventually(seen_complete, 60s)) << server->process().out();
  server->kill();
  env.clear();
  start();
  EXPECT_EQ(server->process().out().find("Removing m from A2"), std::string::npos)
      << server->process().out();
  EXPECT_EQ(listed("A2"), 1u);
  EXPECT_TRUE(file_of(arch2->root() + "/m") == bytes) << "the copy on A2 is gone";
}

// A start binds its name first. The deletions an earlier run owed wait
// beside the server's calls for their archive, which takes connections and
// never answers, each for as long as a call may take; their names stay
// taken meanwhile.
TEST_F(Unfinished, AStartBindsFirstAndTheOwedDeletionsWaitBesideItsCalls) {
  bed::FtpArchive::Options silent;
  silent.silent_greetings = 1000;
  vault2_env = {"VAULTGATE_REPLY_TIMEOUT=3600"};
  journal = "+1\tdelete\tAS\tA2\tm\tvault2\n+2\tdelete\tAS\tA2\tm_0\tvault2\n"
            "+3\tdelete\tAS\tA2\tm_1\tvault2\n";
  env = {"KORU_CALL_TIMEOUT=3600", "KORU_STOP_LIMIT=1"};
  serve({}, silent);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(bed::eventually([&] {
    return bed::command_index(arch2->commands(), "SILENT") >= 0;
  }, kRemoteWork)) << "a deletion waits for A2";
  EXPECT_EQ(listed("A1"), 1u);
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  ASdata_var a2 = ui->get_AS_info(root, "A2");
  ASSERT_EQ(a2->files.length(), 1u);
  EXPECT_STREQ(a2->files[0].file_name.in(), "m_2") << "the owed names are taken";
  const std::string out = server->process().out();
  EXPECT_EQ(out.find("Can't remove"), std::string::npos) << out;
  for (const char* name : {"m", "m_0", "m_1"})
    EXPECT_NE(out.find("Removing " + std::string(name) +
                       " from A2: its deletion was owed when the server stopped\n"),
              std::string::npos)
        << name << "\n" << out;
}

// A deletion whose gateway is down stays owed through its retries, and the
// next start, which finds the gateway again, carries it out.
TEST_F(Unfinished, ADeletionWhoseGatewayIsDownIsCarriedOutAtTheNextStart) {
  env = {"KORU_DELETION_PAUSE=1", "KORU_DELETION_RETRIES=1"};
  serve({}, {});
  vault1.reset();
  ASSERT_EQ(outcome([&] { ui->remove_file_from(root, "/m", "A1"); }), "ok");
  EXPECT_TRUE(server->process().wait_out(
      "Can't remove m from A1: it stays owed until the next start", 30s))
      << server->process().out();
  EXPECT_EQ(file_of(arch1->root() + "/m"), bytes);
  EXPECT_EQ(listed("A1"), 0u);
  vault1 = std::make_unique<bed::Vaultgate>(names, bed::Vaultgate::server_of(*arch1), "vault1");
  server->stop();
  start();
  EXPECT_NE(server->process().out().find(
                "Removing m from A1: its deletion was owed when the server stopped\n"),
            std::string::npos)
      << server->process().out();
  EXPECT_TRUE(bed::eventually([&] { return file_of(arch1->root() + "/m") == "<none>"; },
                              kRemoteWork));
}

// Work an earlier run owes on an archive whose gateway is down at the start
// is owed (and tried) within the run, and dropped when that archive is
// unregistered: the archive registered next under the same name keeps its
// own file of that name.
TEST_F(Unfinished, OwedWorkIsCarriedOutOnlyOnTheServerItWasOwedOn) {
  bed::FtpArchive::Options stalling;
  stalling.pause_retr_after = 50000;
  stalling.pause_retr_count = 1;
  serve(stalling, {});
  // A1's deletion of m waits for the copy reading it, which the stop cuts
  // short.
  ASSERT_EQ(outcome([&] { ui->copy_file(root, "/m", "A1", "A2"); }), "ok");
  ASSERT_TRUE(bed::eventually([&] {
    return bed::command_index(arch1->commands(), "PAUSED RETR m") >= 0;
  }, kRemoteWork));
  ASSERT_EQ(outcome([&] { ui->remove_movie(root, "/m"); }), "ok");
  ASSERT_EQ(server->stop(), 0);
  arch1->release();
  ASSERT_TRUE(transfers_ended(*vault1));
  ASSERT_TRUE(transfers_ended(*vault2));
  // The next start cannot reach A1: its gateway is down.
  vault1.reset();
  start();
  EXPECT_NE(server->process().out().find(
                "Removing m from A1: its deletion was owed when the server stopped"),
            std::string::npos)
      << server->process().out();
  EXPECT_TRUE(server->process().wait_out("Can't remove m from A1: it stays owed", kRemoteWork))
      << server->process().out();
  ASSERT_EQ(outcome([&] { ui->unregister_AS(root, "A1"); }), "ok");
  EXPECT_TRUE(server->process().wait_out(
      "Forgetting m on A1, left unfinished by an earlier run: the server is unregistered",
      kRemoteWork))
      << server->process().out();
  bed::FtpArchive other_archive;
  other_archive.put("m", "another archive's own m");
  bed::Vaultgate other_gate(names, bed::Vaultgate::server_of(other_archive), "vault3");
  ASSERT_EQ(outcome([&] { ui->register_AS(root, "vault3", "A1"); }), "ok");
  server->stop();
  start();
  EXPECT_EQ(server->process().out().find("Removing m from A1"), std::string::npos)
      << server->process().out();
  EXPECT_EQ(file_of(other_archive.root() + "/m"), "another archive's own m");
  server->stop();
}

// The journal a start reads: lines of the earlier format (no gateway) stand
// for the server registered under that name; a line whose server name now
// stands for another gateway is let go; a file its archive plainly does not
// have is removed already.
TEST_F(Unfinished, AJournalLineIsCarriedOutOnlyOnTheGatewayItNames) {
  serve({}, {});
  server->stop();
  const struct {
    const char* what;
    std::string journal;
    const char* before;  // the file on A1's archive, or null
    const char* after;
    std::string line;
  } cases[] = {
      {"the earlier format", "+7\tdelete\tAS\tA1\tgone\n", "unlisted", "<none>",
       "Removing gone from A1: its deletion was owed when the server stopped\n"},
      {"its own gateway", "+8\tdelete\tAS\tA1\tgone\tvault1\n", "unlisted", "<none>",
       "Removing gone from A1: its deletion was owed when the server stopped\n"},
      {"another gateway", "+9\twrite\tAS\tA1\tgone\tvault9\n", "unlisted", "unlisted",
       "Forgetting gone on A1, left unfinished by an earlier run: A1 now stands for the gateway "
       "vault1, not vault9\n"},
      {"gone already", "+10\tdelete\tAS\tA1\tgone\tvault1\n", nullptr, "<none>",
       "Removing gone from A1: its deletion was owed when the server stopped\n"},
  };
  auto deletions = [&] {
    const auto commands = arch1->commands();
    return std::count(commands.begin(), commands.end(), "DELE gone");
  };
  for (const auto& c : cases) {
    if (c.before) arch1->put("gone", c.before);
    bed::write_file(server->path("filegate_save.conf.journal"), c.journal);
    const auto asked = deletions();
    start();
    // A removal runs once the name is bound; the stop waits for one under way.
    if (std::string(c.after) == "<none>")
      EXPECT_TRUE(bed::eventually([&] {
        return deletions() > asked && file_of(arch1->root() + "/gone") == "<none>";
      }, kRemoteWork)) << c.what;
    else
      EXPECT_EQ(file_of(arch1->root() + "/gone"), c.after) << c.what;
    EXPECT_EQ(file_of(arch1->root() + "/m"), bytes) << c.what;
    server->stop();
    const std::string out = server->process().out();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(out.find(": it stays owed"), std::string::npos) << c.what << "\n" << out;
    // Done with: the next start has nothing of it left.
    start();
    EXPECT_EQ(server->process().out().find(" gone "), std::string::npos)
        << c.what << "\n" << server->process().out();
    server->stop();
    ::unlink((arch1->root() + "/gone").c_str());
  }
}

TEST_F(Saved, MissingCurrentFileLoadsOldAndDamagedFilesAreKeptAside) {
  make();
  start();
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "one"); }), "ok");
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "two"); }), "ok");
  server->stop();
  EXPECT_NE(bed::read_file(server->path("filegate_save.conf.old")).find("\t\tone\n"),
            std::string::npos);
  ::unlink(server->path("filegate_save.conf").c_str());
  start();
  EXPECT_NE(server->process().out().find(
                "filegate_save.conf is missing: reading filegate_save.conf.old"),
            std::string::npos);
  EXPECT_EQ(root_dirs(), std::vector<std::string>{"one"});
  server->stop();

  const std::string good = bed::read_file(server->path("filegate_save.conf.old"));
  const std::string damaged = good.substr(0, good.find("\t\t{ movies"));
  for (const char* aside : {"filegate_save.conf.damaged", "filegate_save.conf.damaged.1"}) {
    bed::write_file(server->path("filegate_save.conf"), damaged);
    start();
    EXPECT_NE(server->process().out().find("filegate_save.conf:"), std::string::npos);
    EXPECT_NE(server->process().out().find(": expected \"{ movies\", found end of file"),
              std::string::npos)
        << server->process().out();
    EXPECT_EQ(bed::read_file(server->path(aside)), damaged);
    EXPECT_EQ(root_dirs(), std::vector<std::string>{"one"});  // what was read completely
    server->stop();
  }
}

TEST_F(Saved, EightClientsAtOnce) {
  make();
  start();
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "open"); }), "ok");
  ASSERT_EQ(outcome([&] { ui->change_dir_mode(root, "/open", 3); }), "ok");
  std::atomic<int> failures{0};
  auto expect_ok = [&](const std::function<void()>& call) {
    if (outcome(call) != "ok") ++failures;
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      user_interface_var mine = ms::narrow(*server);
      const std::string user = c % 2 ? "ann" : "bob";
      session_context s = ms::login(mine, user, "");
      if (c >= 4) {
        for (int k = 0; k < 10; ++k) expect_ok([&] { ms::login(mine, user, ""); });
        return;
      }
      const std::string own = "/open/c" + std::to_string(c);
      expect_ok([&] { mine->create_dir(s, own.c_str()); });
      expect_ok([&] { CORBA::String_var p = mine->change_dir(s, own.c_str()); });
      for (int k = 0; k < 15; ++k) {
        const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k);
        expect_ok([&] { mine->create_dir(s, a.c_str()); });
        expect_ok([&] { mine->rename_dir(s, a.c_str(), b.c_str()); });
        expect_ok([&] { delete mine->list_contents(s); });
        expect_ok([&] { CORBA::String_var p = mine->get_current_path(s); });
      }
    });
  }
  // Root makes and renames directories of its own meanwhile.
  for (int k = 0; k < 20; ++k) {
    const std::string a = "r" + std::to_string(k), b = "s" + std::to_string(k);
    expect_ok([&] { ui->create_dir(root, a.c_str()); });
    expect_ok([&] { ui->rename_dir(root, a.c_str(), b.c_str()); });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(root_dirs().size(), 21u);
  EXPECT_EQ(server->stop(), 0);
  EXPECT_EQ(server->process().err().find("ThreadSanitizer"), std::string::npos)
      << server->process().err();
  // Everything made is in the save file after a restart.
  start();
  CORBA::String_var p = ui->change_dir(root, "/open/c3");
  dir_contents_var c3 = ui->list_contents(root);
  EXPECT_EQ(c3->subdirs.length(), 15u);
}

}  // namespace
