// persistence_test.cpp -- the save file under stress, end to end: kill -9
// while saving, a full file system, a missing current file, a damaged file,
// and eight clients at once.
#include "server_client.h"

#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using ms::outcome;

struct Saved : ::testing::Test {
  bed::NameServer names;
  std::unique_ptr<bed::KoruServer> server;
  user_interface_var ui;
  session_context root{};

  void make(const std::string& home = "") {
    server = std::make_unique<bed::KoruServer>(names, home);
    bed::write_file(server->path("user_data_file"),
                    "root:qJ:0:/\nann:qJ:3:/\nbob:qJ:4:/\ncid:qJ:5:/\n");
  }
  void start() {
    ASSERT_TRUE(server->start()) << server->process().out();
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
    // Let some saves through, then kill at whatever moment it is.
    bed::eventually([&] { return acked.load() >= made + 3 + round; });
    server->kill();
    stop = true;
    writer.join();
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

TEST_F(Saved, FullFileSystemKeepsThePreviousFile) {
  const std::string home = bed::make_temp_dir("koru_full");
  if (mount("tmpfs", home.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  make(home);
  start();
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "before"); }), "ok");
  const std::string before = save_file();
  {
    // Fill the file system up to its last byte.
    std::ofstream filler(home + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  EXPECT_EQ(outcome([&] { ui->create_dir(root, std::string(150, 'y').c_str()); }), "ok");
  EXPECT_NE(server->process().out().find("!!! Error during writing configuration file"),
            std::string::npos);
  EXPECT_EQ(save_file(), before);
  EXPECT_EQ(root_dirs().size(), 2u);  // the server keeps running with its state
  server->stop();
  ::unlink((home + "/filler").c_str());
  start();
  EXPECT_EQ(root_dirs(), std::vector<std::string>{"before"});
  server->stop();
  server.reset();
  umount(home.c_str());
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
