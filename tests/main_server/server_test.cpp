// server_test.cpp -- koru_server end to end: start-up and shut-down, log-in
// and passwords, the directory operations with their access rules, and the
// notifier's configuration report, through the broker as a client calls it.
#include "server_client.h"
#include "udp_monitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

namespace {

using ms::outcome;

// Four users, one line each, with fields split by colons. SetUp writes this text as the home's
// user_data_file. LogIn relies on bob's last field, /nowhere, to show that a home that does not
// exist leaves a session at the root. PasswordChange checks that the rewritten file keeps this
// order and leaves cid's line as written here.
const char* const kUsers =
    "root:qJ:0:/\n"
    "ann:qJxnHeF3/2Bxc:3:/home\n"  // password "secret"
    "bob:qJ:4:/nowhere\n"          // no password
    "cid:qJxnHeF3/2Bxc:5:/\n";

// Each Server test gets its own name server and one KoruServer bound in it. start may be called
// again within a test, and each call narrows ui anew from the name as it is bound at that time.
struct Server : ::testing::Test {
  bed::NameServer names;
  bed::KoruServer server{names};
  user_interface_var ui;

  // env holds extra environment entries for the server process, such as KORU_UDP_PORT. When the
  // start fails, the message carries the process's standard output and error, so the cause shows
  // in the test log.
  void start(std::vector<std::string> env = {}) {
    ASSERT_TRUE(server.start(env)) << server.process().out() << server.process().err();
    ui = ms::narrow(server);
    ASSERT_FALSE(CORBA::is_nil(ui));
  }
  // The user file must exist before start, because log-ins read it from the server's home.
  void SetUp() override { bed::write_file(server.path("user_data_file"), kUsers); }
  // Stops whichever server the test started last, including tests that call start several times or
  // kill the server.
  void TearDown() override { server.stop(); }
  // server.object() resolves the server's name in the naming service. NotFound means the name is
  // unbound. Any other exception is not caught here and passes to the test.
  bool bound() {
    try {
      CORBA::Object_var o = server.object();
      return true;
    } catch (const CosNaming::NamingContext::NotFound&) {
      return false;
    }
  }
};

// Runs koru_server directly with each case's arguments and environment. The working directory and
// VFS_HOME are a fresh temporary directory, and each case checks the exit status, a piece of
// standard output and the whole of standard error.
TEST(StartUp, FailuresWithTheirMessagesAndStatus) {
  bed::NameServer names;
  const std::string dir = bed::make_temp_dir("koru_start");
  // empty.ior holds only blanks and a line end. bad.ior holds text that is not a reference.
  bed::write_file(dir + "/empty.ior", "  \n");
  bed::write_file(dir + "/bad.ior", "not-a-reference\n");
  const std::string usage =
      "Usage: koru_server -n<NsName>\n  NsName:\t server name in Naming Service\n";
  // out is searched for as a substring, and an empty out skips that check. err must match exactly.
  // status is 1 unless a case gives another value.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out, err;
    int status = 1;
  } cases[] = {
      {{}, {}, "", usage},
      {{"-n"}, {}, "", usage},
      {{"-n", ""}, {}, "", usage},
      {{"-x", "-nkoru"}, {}, "", usage, 2},  // an unknown option, as every program answers it
      {{"-nkoru"}, {"NS_IOR_FILE=" + dir + "/none"},
       "Can't open the file " + dir + "/none to read the reference of Naming Service.\n", ""},
      {{"-nkoru"}, {},
       "NS_IOR_FILE variable not set. Trying the file ./NS.ior for the reference of Naming "
       "Service's root context.\nCan't open the file ./NS.ior to read the reference of Naming "
       "Service.\n", ""},
      {{"-nkoru"}, {"NS_IOR_FILE=" + dir + "/empty.ior"},
       "Can't read the reference of Naming Service from" + dir + "/empty.ior file.\n", ""},
      {{"-nkoru"}, {"NS_IOR_FILE=" + dir + "/bad.ior"},
       "Can't narrow obtained NS reference to NamingContext:\n", ""},
  };
  // Each case runs the program fresh. argv[0] is the built program's path, and the case's
  // arguments follow it.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {bed::program("koru_server")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    bed::Process::Options o;
    o.env = c.env;
    // VFS_HOME is appended after the case's own entries, so every case has a home that exists.
    o.env.push_back("VFS_HOME=" + dir);
    // With the working directory set to the temporary directory, the case without NS_IOR_FILE
    // looks for ./NS.ior where no such file exists.
    o.cwd = dir;
    bed::Process p(argv, o);
    // The expected texts go into the failure message, so a wrong status shows what the case was
    // about.
    EXPECT_EQ(p.wait(), c.status) << c.out << c.err;
    if (!c.out.empty()) {
      EXPECT_NE(p.out().find(c.out), std::string::npos) << p.out();
    }
    EXPECT_EQ(p.err(), c.err);
  }
}

// Each entry of dir, by name: its kind and its content or link target.
std::map<std::string, std::string> entries(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name, path = dir + "/" + name;
    struct stat st{};
    if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink does not end the buffer with a NUL, so the string is built from the returned
      // length. A failed read (n of -1) gives "link to " with an empty target.
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      out[name] = "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[name] = "directory";
    } else if (S_ISREG(st.st_mode)) {
      out[name] = "file " + bed::read_file(path);
    } else {
      out[name] = "neither file nor directory";
    }
  }
  closedir(d);
  return out;
}

// A start that cannot take its home's lock changes nothing in the home and
// exits 1 with one line naming the home and why. The lock's name is never
// followed as a link, so the file it links to stays as it was; a name that
// is no plain file of its own is not taken, nor a lock another process
// holds, nor a home that does not exist or where the lock cannot be made.
TEST(StartUp, NoLockOnTheHomeMeansNoStart) {
  bed::NameServer names;
  const std::string dir = bed::make_temp_dir("koru_locks");
  const std::string elsewhere = dir + "/elsewhere";
  bed::write_file(elsewhere, "a file that is not the server's\n");
  // The descriptor stays open until the end of the test, so its flock is held while the "home in
  // use" start runs. O_CLOEXEC keeps the started server from inheriting this descriptor.
  int holder = -1;  // the lock another process holds
  // The destructor unmounts every tmpfs mounted here when the test returns, including after a
  // failed assertion. Mounting needs privileges, so the mount cases may be skipped.
  struct Mounts {
    std::vector<std::string> dirs;
    ~Mounts() {
      for (const std::string& d : dirs) umount(d.c_str());
    }
    void push_back(const std::string& d) { dirs.push_back(d); }
  } mounted;
  struct Case {
    const char* what;
    // The home passed in is already populated with the user file and the leftover file.
    std::function<bool(const std::string& home)> prepare;  // false: cannot be made here
    std::string why;
  } cases[] = {
      {"a link to a file",
       [&](const std::string& h) { return symlink(elsewhere.c_str(), (h + "/koru_server.lock").c_str()) == 0; },
       "koru_server.lock is a symbolic link"},
      {"a dangling link",
       [&](const std::string& h) { return symlink((dir + "/none").c_str(), (h + "/koru_server.lock").c_str()) == 0; },
       "koru_server.lock is a symbolic link"},
      {"a directory",
       [&](const std::string& h) { return mkdir((h + "/koru_server.lock").c_str(), 0755) == 0; },
       "koru_server.lock is a directory"},
      {"a FIFO",
       [&](const std::string& h) { return mkfifo((h + "/koru_server.lock").c_str(), 0644) == 0; },
       "koru_server.lock is not a plain file"},
      {"a second name of another file",
       [&](const std::string& h) { return link(elsewhere.c_str(), (h + "/koru_server.lock").c_str()) == 0; },
       "koru_server.lock has other names (hard links)"},
      {"a home that does not exist",
       [&](const std::string& h) {
         // rmdir removes only an empty directory, so the files written into the home are unlinked
         // first.
         for (const auto& e : entries(h)) unlink((h + "/" + e.first).c_str());
         // The home is gone before the snapshot is taken, so entries gives an empty map. The check
         // afterwards then shows the refused start did not create the home.
         return rmdir(h.c_str()) == 0;
       },
       "No such file or directory"},
      {"a read-only home without the lock",
       [&](const std::string& h) {
         // A tmpfs mounted read-only over the home hides the files written beforehand. The server
         // then finds neither a lock file nor a way to create one.
         if (mount("tmpfs", h.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return false;
         mounted.push_back(h);
         return true;
       },
       "koru_server.lock: Read-only file system"},
      {"a home in use",
       [&](const std::string& h) {
         // The refusal message quotes the pid from this file's content, so "4321" is what the
         // expected message names.
         bed::write_file(h + "/koru_server.lock", "4321\n");
         holder = open((h + "/koru_server.lock").c_str(), O_RDONLY | O_CLOEXEC);
         // LOCK_NB makes the flock fail at once instead of waiting, so a lock held elsewhere makes
         // this case return false and be skipped.
         return holder >= 0 && flock(holder, LOCK_EX | LOCK_NB) == 0;
       },
       ""},
  };
  for (const Case& c : cases) {
    // Every case starts from a new home that holds a user file and a leftover temporary save file.
    // Comparing the entries afterwards shows that the refused start neither read-side-cleaned nor
    // removed that leftover.
    const std::string home = bed::make_temp_dir("koru_home");
    bed::write_file(home + "/user_data_file", "root:qJ:0:/\n");
    bed::write_file(home + "/filegate_save.conf.tmp.0011223344556677", "a crash's leftover");
    if (!c.prepare(home)) {
      std::cout << "skipped, cannot be made here: " << c.what << std::endl;
      continue;
    }
    // The snapshot is taken after prepare, so what the case itself built is part of "as it was".
    const auto before = entries(home);
    bed::Process::Options o;
    o.env = {"NS_IOR_FILE=" + names.ior_file(), "VFS_HOME=" + home};
    o.cwd = dir;
    bed::Process p({bed::program("koru_server"), "-nkoru_locked"}, o);
    EXPECT_EQ(p.wait(), 1) << c.what << "\n" << p.out();
    // An empty why selects the "in use" message, which carries the pid read from the lock file.
    // Otherwise the message names the home and the reason.
    const std::string line = c.why.empty()
                                 ? "Can't start: another koru_server (pid 4321) uses the home " + home
                                 : "Can't start: can't lock the home " + home + ": " + c.why;
    EXPECT_EQ(p.out(), line + "\n") << c.what;
    EXPECT_EQ(p.err(), "") << c.what;
    // The maps compare names, kinds and file contents. Any entry the start created, removed or
    // rewrote makes this fail.
    EXPECT_TRUE(entries(home) == before) << c.what << ": the home is as it was";
  }
  // elsewhere is the target of both the symbolic link and the hard link case. Its unchanged
  // content shows the server wrote through neither.
  EXPECT_EQ(bed::read_file(elsewhere), "a file that is not the server's\n");
  EXPECT_EQ(access((dir + "/none").c_str(), F_OK), -1) << "the dangling link made its file";
  // Closing the descriptor releases the flock taken for the "home in use" case.
  if (holder >= 0) close(holder);

  // A read-only home that holds its lock file is locked all the same (the
  // lock needs no write): the start goes on with its warning, and a second
  // start meets the lock.
  const std::string read_only = bed::make_temp_dir("koru_home");
  // The tmpfs is mounted writable first so the two files can be written, and it is remounted
  // read-only afterwards.
  if (mount("tmpfs", read_only.c_str(), "tmpfs", 0, "size=64k") == 0) {
    mounted.push_back(read_only);
    bed::write_file(read_only + "/user_data_file", "root:qJ:0:/\n");
    // The lock file must exist before the remount, because a read-only file system cannot create
    // it.
    bed::write_file(read_only + "/koru_server.lock", "");
    ASSERT_EQ(mount(nullptr, read_only.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // Passes the home and the bound name to KoruServer. The lock file stays empty because the home
    // cannot be written, so the second start's refusal below names no pid, unlike the 4321 case
    // above.
    bed::KoruServer first(names, read_only, "koru_read_only");
    ASSERT_TRUE(first.start()) << first.process().out();
    EXPECT_NE(first.process().out().find("cannot be written: changes will not be saved"),
              std::string::npos);
    bed::KoruServer second(names, read_only, "koru_second");
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.process().wait(), 1);
    EXPECT_EQ(second.process().out(), "Can't start: another koru_server uses the home " +
                                          read_only + "\n");
    // stop gives the server's exit status, and a clean stop is 0.
    EXPECT_EQ(first.stop(), 0);
  } else {
    std::cout << "skipped, cannot be made here: a read-only home holding its lock" << std::endl;
  }
}

// The home is the directory the server opened and locked at its start: a
// link it was given through may be pointed elsewhere and a second server
// started there, and each server still reads and writes its own home's
// files only.
TEST(Home, EachServerKeepsToTheHomeItOpenedWhenItsLinkIsPointedElsewhere) {
  bed::NameServer names;
  const std::string dir = bed::make_temp_dir("koru_homes");
  const std::string first_home = dir + "/first", second_home = dir + "/second";
  const std::string link = dir + "/home";
  ASSERT_EQ(mkdir(first_home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(second_home.c_str(), 0755), 0);
  bed::write_file(first_home + "/user_data_file", "root:qJ:0:/\nann:qJ:3:/\n");
  bed::write_file(second_home + "/user_data_file", "root:qJ:0:/\nbea:qJ:4:/\n");
  // The first server is given the link, not the directory it points to.
  ASSERT_EQ(symlink(first_home.c_str(), link.c_str()), 0);
  bed::KoruServer first(names, link, "koru_first");
  ASSERT_TRUE(first.start()) << first.process().out();
  user_interface_var first_ui = ms::narrow(first);
  const session_context first_root = ms::login(first_ui, "root", "");

  // The link now names the second home, as a rename puts a new link in place.
  ASSERT_EQ(symlink(second_home.c_str(), (link + ".new").c_str()), 0);
  // rename replaces the link in a single step, so the name always names one of the two homes.
  ASSERT_EQ(rename((link + ".new").c_str(), link.c_str()), 0);
  bed::KoruServer second(names, link, "koru_second");
  ASSERT_TRUE(second.start()) << second.process().out();
  user_interface_var second_ui = ms::narrow(second);
  const session_context second_root = ms::login(second_ui, "root", "");
  // create_dir makes the server save, so each server's save file in its own home must then name
  // its own new directory.
  ASSERT_EQ(outcome([&] { second_ui->create_dir(second_root, "/of_the_second"); }), "ok");

  // The first server's next save goes to its own home, and its log-ins read
  // its own user file.
  ASSERT_EQ(outcome([&] { first_ui->create_dir(first_root, "/of_the_first"); }), "ok");
  // ann exists only in the first home's user file and bea only in the second's. Each log-in
  // succeeding shows which user file each server reads.
  EXPECT_EQ(outcome([&] { ms::login(first_ui, "ann", ""); }), "ok");
  EXPECT_EQ(outcome([&] { ms::login(second_ui, "bea", ""); }), "ok");
  const std::string first_saved = bed::read_file(first_home + "/filegate_save.conf");
  const std::string second_saved = bed::read_file(second_home + "/filegate_save.conf");
  // A saved directory name stands on its own line after a tab, as in the save file text written by
  // AFirstStartSaysThatNoSaveFileExistsYet.
  EXPECT_NE(first_saved.find("\tof_the_first\n"), std::string::npos) << first_saved;
  EXPECT_NE(second_saved.find("\tof_the_second\n"), std::string::npos) << second_saved;
  EXPECT_EQ(second_saved.find("of_the_first"), std::string::npos) << second_saved;
  // The second home's .old copy must not hold the first server's directory either.
  EXPECT_EQ(bed::read_file(second_home + "/filegate_save.conf.old").find("of_the_first"),
            std::string::npos);
  // Each lock file holds its holder's pid followed by a line end. This shows each server locked
  // the home it opened, not the one the link names now.
  EXPECT_EQ(bed::read_file(first_home + "/koru_server.lock"),
            std::to_string(first.process().pid()) + "\n");
  EXPECT_EQ(bed::read_file(second_home + "/koru_server.lock"),
            std::to_string(second.process().pid()) + "\n");
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(second.stop(), 0);
  // The stops' own saves went home too.
  EXPECT_EQ(bed::read_file(second_home + "/filegate_save.conf").find("of_the_first"),
            std::string::npos);
  EXPECT_NE(bed::read_file(first_home + "/filegate_save.conf").find("\tof_the_first\n"),
            std::string::npos);
}

// However a running server's home is reached, and whatever became of its
// lock file meanwhile, a second start there is refused and changes nothing:
// through a link to it or a bind mount of it, and after its lock file was
// renamed away or replaced by a rename (as a restore or a mirroring tool
// does). The holder's pid is said only while the lock file is the one the
// holder holds.
TEST(Home, NoSecondServerOnAHomeInUseHoweverItIsReached) {
  // The cases run in order and change the first server's home cumulatively. The fourth case writes
  // a new lock file after the third renamed the held one away.
  bed::NameServer names;
  // The home is passed empty. home() gives the directory the first server runs in, and everything
  // below is reached from it.
  bed::KoruServer first(names, "", "koru_first");
  bed::write_file(first.path("user_data_file"), "root:qJ:0:/\n");
  ASSERT_TRUE(first.start()) << first.process().out();
  const std::string home = first.home(), lock = home + "/koru_server.lock";
  // The text ends with a blank so it can be spliced straight into the refusal message. The cases
  // that name no pid splice in "" instead.
  const std::string holder = "(pid " + std::to_string(first.process().pid()) + ") ";
  const std::string dir = bed::make_temp_dir("koru_ways");
  struct Mounts {
    std::vector<std::string> dirs;
    ~Mounts() {
      for (const std::string& d : dirs) umount(d.c_str());
    }
  } mounted;
  struct Case {
    const char* what;
    // reach runs once, when its case is tried, and does its work as a side effect before returning
    // the path.
    std::function<std::string()> reach;  // the home as the second start names it; empty: cannot be made here
    std::string pid;                     // how the refusal names the holder
  } cases[] = {
      {"a link to it",
       [&] { return symlink(home.c_str(), (dir + "/link").c_str()) == 0 ? dir + "/link" : ""; },
       holder},
      {"a bind mount of it",
       [&]() -> std::string {
         const std::string at = dir + "/bound";
         if (mkdir(at.c_str(), 0755) != 0 || mount(home.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
           return "";
         mounted.dirs.push_back(at);
         return at;
       },
       holder},
      {"its lock file renamed away",
       [&] { return rename(lock.c_str(), (home + "/lock.moved").c_str()) == 0 ? home : ""; }, ""},
      {"its lock file replaced by a rename",
       [&] {
         // The new file holds the holder's own pid but is a different file from the one the holder
         // locked. The expected refusal therefore names no pid.
         bed::write_file(home + "/lock.new", std::to_string(first.process().pid()) + "\n");
         return rename((home + "/lock.new").c_str(), lock.c_str()) == 0 ? home : "";
       },
       ""},
  };
  for (const Case& c : cases) {
    // An empty result means the case could not be set up here, such as a bind mount without
    // privileges.
    const std::string reach = c.reach();
    if (reach.empty()) {
      std::cout << "skipped, cannot be made here: " << c.what << std::endl;
      continue;
    }
    const auto before = entries(home);
    bed::KoruServer second(names, reach, "koru_second");
    EXPECT_FALSE(second.start()) << c.what;
    EXPECT_EQ(second.process().wait(), 1) << c.what;
    // With pid empty, the message reads "another koru_server uses the home", with a single blank
    // between the words.
    EXPECT_EQ(second.process().out(),
              "Can't start: another koru_server " + c.pid + "uses the home " + reach + "\n")
        << c.what;
    // The home, including the moved or replaced lock file, is exactly as it was before this second
    // start.
    EXPECT_TRUE(entries(home) == before) << c.what << ": the home is as it was";
  }
  // The first server goes on saving in its home.
  user_interface_var ui = ms::narrow(first);
  // After every refused start, the first server still accepts log-ins and saves into its home.
  const session_context root = ms::login(ui, "root", "");
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "/still_here"); }), "ok");
  EXPECT_NE(bed::read_file(home + "/filegate_save.conf").find("\tstill_here\n"), std::string::npos);
  EXPECT_EQ(first.stop(), 0);
}

TEST(StartUp, UnreadableSaveFileStopsBeforeBinding) {
  bed::NameServer names;
  bed::KoruServer server(names);
  // A directory under the save file's name exists but cannot be read as a file. The start must
  // exit 1 and never reach binding.
  ASSERT_EQ(mkdir(server.path("filegate_save.conf").c_str(), 0755), 0);  // exists, can't be read
  EXPECT_FALSE(server.start());
  EXPECT_EQ(server.process().wait(), 1);
  EXPECT_NE(server.process().out().find("Can't read " + server.path("filegate_save.conf")),
            std::string::npos);
  // Its absence from the output shows the start stopped before the name was bound.
  EXPECT_EQ(server.process().out().find("has been bound"), std::string::npos);
}

// A first start says plainly that no save file exists yet, on the line
// after the one that says no configuration is available; a home that holds
// a save file, or only its ".old" copy, says neither.
TEST(StartUp, AFirstStartSaysThatNoSaveFileExistsYet) {
  bed::NameServer names;
  const std::string first_words = "Sorry, no configuration file available\n";
  struct Case {
    const char* what;
    // A null file leaves the home holding only the user file.
    const char* file;  // written in the home before the start, or null
    bool first_start;
  } cases[] = {
      {"an empty home", nullptr, true},
      {"a home with its save file", "filegate_save.conf", false},
      {"a home with only the save file's old copy", "filegate_save.conf.old", false},
  };
  for (const auto& c : cases) {
    bed::KoruServer server(names);
    bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
    if (c.file) {
      // The smallest save file, with empty lists. The same text serves as the plain save file and
      // as the .old copy alone.
      bed::write_file(server.path(c.file),
                      "vfs server configuration file\n{ registered VFS\n}\n{ registered AS\n}\n"
                      "{ root directory\n\troot\n\t0\n\t1\n\t{ directories\n\t}\n"
                      "\t{ movies\n\t}\n}\nend of vfs server configuration file\n");
    }
    ASSERT_TRUE(server.start()) << c.what << "\n" << server.process().out();
    const std::string out = server.process().out();
    // expected joins both lines, so one find checks that the "No save file" line comes right after
    // the other.
    const std::string expected = first_words + "No save file " + server.path("filegate_save.conf") +
                                 " exists yet: the catalogue starts empty, as on a first start\n";
    if (c.first_start) {
      EXPECT_NE(out.find(expected), std::string::npos) << c.what << "\n" << out;
    } else {
      // When a home holds either file, neither line may appear anywhere in the output.
      EXPECT_EQ(out.find(first_words), std::string::npos) << c.what << "\n" << out;
      EXPECT_EQ(out.find("No save file"), std::string::npos) << c.what << "\n" << out;
    }
    EXPECT_EQ(server.stop(), 0) << c.what;
  }
}

// A value no setting can read stops the start before the name is bound,
// with one line on standard error naming the setting, the value and the
// forms the setting takes. Durations with their units start.
TEST(StartUp, ASettingThatCannotBeReadStopsTheStartBeforeBinding) {
  bed::NameServer names;
  // forms ends both duration messages. The two settings differ only in the range named before it.
  const std::string forms =
      " seconds, as whole seconds or a whole number followed by s, m or h (90, 10m, 2h)\n";
  struct Case {
    std::string env, err;
  } cases[] = {
      {"KORU_COPY_STALL=abc", "KORU_COPY_STALL \"abc\" cannot be read: it takes 1 to 99999999" + forms},
      {"KORU_CALL_TIMEOUT=0", "KORU_CALL_TIMEOUT \"0\" cannot be read: it takes 1 to 3600" + forms},
      {"KORU_DELETION_RETRIES=x",
       "KORU_DELETION_RETRIES \"x\" cannot be read: it takes a whole number 0 to 20\n"},
      {"KORU_UDP_PORT=99999",
       "KORU_UDP_PORT \"99999\" cannot be read: it takes a port number 1 to 65535\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    bed::KoruServer server(names);
    // Each case passes one extra environment entry, which holds the unreadable value.
    EXPECT_FALSE(server.start({c.env}));
    EXPECT_EQ(server.process().wait(), 1);
    EXPECT_EQ(server.process().err(), c.err);
    EXPECT_EQ(server.process().out().find("has been bound"), std::string::npos);
    // NotFound from the naming service shows the name was never bound, and the output check above
    // agrees.
    EXPECT_THROW(CORBA::Object_var o = server.object(), CosNaming::NamingContext::NotFound);
  }
  bed::KoruServer server(names);
  // A start with each unit form (h, m, s) succeeds and writes nothing to standard error.
  EXPECT_TRUE(server.start({"KORU_COPY_LIMIT=2h", "KORU_COPY_STALL=10m", "KORU_LOOP_PERIOD=30s"}))
      << server.process().out() << server.process().err();
  EXPECT_EQ(server.process().err(), "");
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(Server, StopSignalsUnbindAndExitZero) {
  // Each signal gets a fresh start. The loop also shows that a server can start again after a
  // clean stop.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM}) {
    start();
    EXPECT_TRUE(bound());
    server.process().signal(sig);
    EXPECT_EQ(server.process().wait(), 0) << sig;
    // After the exit, the name must no longer resolve.
    EXPECT_FALSE(bound());
    EXPECT_NE(server.process().out().find(
                  "\nUnbinding KORU server from the Naming Service database succeded\n"
                  "\t\tServer exiting\n"),
              std::string::npos);
  }
}

TEST_F(Server, StaleBindingAndTheLastNameOption) {
  start();
  // kill ends the process without letting it unbind, so its name still resolves.
  server.kill();  // leaves its binding behind
  EXPECT_TRUE(bound());
  // The new start must replace the stale binding. The log-in then proves ui reaches the new
  // process.
  start();        // removes the stale binding and binds anew
  EXPECT_EQ(outcome([&] { ms::login(ui, "root", ""); }), "ok");
  // A home of its own: the first server holds its home.
  bed::Process::Options o;
  // The second process needs its own home, because the first server holds the fixture's home lock.
  o.env = {"NS_IOR_FILE=" + names.ior_file(), "VFS_HOME=" + bed::make_temp_dir("koru_second")};
  // Two -n options are given. The expected bound name is the last one, "second".
  bed::Process second({bed::program("koru_server"), "-nfirst", "-nsecond"}, o);
  // wait_out waits for that text to appear in the process's standard output.
  EXPECT_TRUE(second.wait_out("has been bound to name second\n"));
  EXPECT_EQ(second.stop(), 0);
}

TEST_F(Server, BadSessionOnEveryOperation) {
  start();
  // A made-up session id that no log-in in this test gave out.
  session_context bad{123456};
  req_time t{RTYPE_ABSOLUTE, 2030, 1, 1, 0, 0, 0};
  MovieAttributes attrs;
  attrs.name = "/m";
  attrs.format = "f";
  attrs.info = "i";
  // Calls that return an allocated result free it with delete. Every call here is expected to fail
  // before returning anything.
  const std::vector<std::function<void()>> calls = {
      [&] { ui->change_passwd(bad, "ann", "secret", "x"); },
      [&] { ui->get_current_path(bad); },
      [&] { ui->create_dir(bad, "d"); },
      [&] { ui->remove_dir(bad, "d", false); },
      [&] { ui->change_dir(bad, "/"); },
      [&] { ui->rename_dir(bad, "a", "b"); },
      [&] { ui->change_dir_owner(bad, "/", "ann"); },
      [&] { ui->change_dir_mode(bad, "/", 3); },
      [&] { ui->register_AS(bad, "r", "n"); },
      [&] { ui->register_VFS(bad, "r", "n", 10); },
      [&] { ui->unregister_AS(bad, "n"); },
      [&] { ui->unregister_VFS(bad, "n"); },
      [&] { CORBA::Object_var x; delete ui->show_all_AS(bad); },
      [&] { delete ui->show_all_VFS(bad); },
      [&] { delete ui->get_AS_info(bad, "n"); },
      [&] { delete ui->get_VFS_info(bad, "n"); },
      [&] { ui->transfer_file(bad, "/m", "a", "b"); },
      [&] { ui->copy_file(bad, "/m", "a", "b"); },
      [&] { ui->remove_file_from(bad, "/m", "a"); },
      [&] { delete ui->get_movie_info(bad, "/m"); },
      [&] { ui->insert_movie(bad, attrs); },
      [&] { ui->insert_movie_in(bad, attrs, "v"); },
      [&] { ui->remove_movie(bad, "/m"); },
      [&] { ui->lock_movie(bad, "/m", t); },
      [&] { ui->lock_movie_on(bad, "/m", t, "v"); },
      [&] { ui->unlock_movie(bad, "/m"); },
      [&] { ui->unlock_movie_on(bad, "/m", "v"); },
      [&] { ui->copy_movie(bad, "/m", "/n", false); },
      [&] { ui->transfer_movie(bad, "/m", "/n", false); },
      [&] { ui->change_movie_owner(bad, "/m", "ann"); },
      [&] { ui->change_movie_mode(bad, "/m", 1); },
      [&] { ui->change_admin_weight(bad, "/m", 0.1f); },
      [&] { ui->request_movie(bad, "/m", t); },
      [&] { ui->request_movie_on(bad, "/m", t, "v"); },
      [&] { ui->cancel_request(bad, 1); },
      [&] { delete ui->show_request_queue(bad); },
  };
  // k appears in the failure message to identify which call in the list answered otherwise.
  for (std::size_t k = 0; k < calls.size(); ++k)
    EXPECT_EQ(outcome(calls[k]), "Context verification failed") << "call " << k;
  // list_contents answers a bad session with no_contents instead of the verification reason.
  EXPECT_EQ(outcome([&] { delete ui->list_contents(bad); }), "no_contents");
  // Playing only traces: no session is needed.
  EXPECT_EQ(outcome([&] { ui->play_movie(bad, "/m"); }), "ok");
  EXPECT_EQ(outcome([&] { ui->play_movie_from(bad, "/m", "v"); }), "ok");
}

TEST_F(Server, LogIn) {
  start();
  struct Case {
    std::string user, password, result;
  } cases[] = {
      {"ann", "secret", "ok"},  // an old DES line
      {"ann", "Secret", "User password incorrect"},
      {"ann", "", "User password incorrect"},
      {"bob", "", "ok"},        // the no-password marker
      {"bob", "qJ", "User password incorrect"},
      {"dan", "", "Can't find data for this user!"},
      {"ann", std::string(512, 'x'), "Password too long: 512 bytes or more are refused"},
  };
  // The cases run in order. None of them changes the user file, so their order does not matter.
  for (const auto& c : cases)
    EXPECT_EQ(outcome([&] { ms::login(ui, c.user, c.password); }), c.result) << c.user;
  // Two sessions of one user differ; a home that does not exist leaves the root.
  session_context a = ms::login(ui, "bob", ""), b = ms::login(ui, "bob", "");
  EXPECT_NE(a.session_id, b.session_id);
  EXPECT_GT(a.session_id, 0);
  EXPECT_EQ(std::string(CORBA::String_var(ui->get_current_path(a)).in()), "/");
  // The password text must not appear in the server's output.
  EXPECT_EQ(server.process().out().find("secret"), std::string::npos);  // never traced

  ::unlink(server.path("user_data_file").c_str());
  EXPECT_EQ(outcome([&] { ms::login(ui, "ann", "secret"); }), "Can't open user data file!");
  EXPECT_EQ(outcome([&] { delete ui->list_contents(a); }), "no_contents");
  EXPECT_EQ(outcome([&] { ui->change_dir_owner(a, "/", "ann"); }), "Can't open user data file!");
}

TEST_F(Server, PasswordChange) {
  start();
  session_context ann = ms::login(ui, "ann", "secret");
  session_context root = ms::login(ui, "root", "");
  struct Case {
    session_context who;
    std::string user, old_pw, new_pw, result;
  } cases[] = {
      {ann, "ann", "wrong", "n1", "Sorry, old password does not match"},
      {ann, "dan", "", "n1", "Sorry, can't find data for this user"},
      {ann, "ann", "secret", std::string(600, 'p'), "Password too long: 512 bytes or more are refused"},
      {ann, "ann", "secret", "new ann", "ok"},
      {root, "bob", "anything", "", "ok"},  // root needs no old password
  };
  // The cases run in order. ann's change to "new ann" happens before the checks below, and root's
  // change of bob's password follows it.
  for (const auto& c : cases)
    EXPECT_EQ(outcome([&] {
                ui->change_passwd(c.who, c.user.c_str(), c.old_pw.c_str(), c.new_pw.c_str());
              }),
              c.result)
        << c.user << " " << c.new_pw.substr(0, 10);
  // The old password no longer works and the new one does. This shows the change was written, not
  // only accepted.
  EXPECT_EQ(outcome([&] { ms::login(ui, "ann", "secret"); }), "User password incorrect");
  EXPECT_EQ(outcome([&] { ms::login(ui, "ann", "new ann"); }), "ok");
  EXPECT_EQ(outcome([&] { ms::login(ui, "bob", ""); }), "ok");  // the hash of the empty text

  // The lines are split at each line end. The file ends with one, so no piece is dropped.
  const std::string text = bed::read_file(server.path("user_data_file"));
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t at = 0, end;
    while ((end = text.find('\n', at)) != std::string::npos) {
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  // A password change rewrites one line in place and keeps the other three as they were.
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "root:qJ:0:/");
  EXPECT_EQ(lines[1].substr(0, 7), "ann:$y$") << "a modern hash";
  // Only the password field changed: ann's trailing fields are the same as in kUsers.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 8), ":3:/home");
  EXPECT_EQ(lines[2].substr(0, 5), "bob:$");
  EXPECT_EQ(lines[3], "cid:qJxnHeF3/2Bxc:5:/");
  struct stat st {};
  ASSERT_EQ(stat(server.path("user_data_file").c_str(), &st), 0);
  // The rewritten file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The refusals above left no temporary file behind.
  EXPECT_NE(::access(server.path("user_data_file.temp").c_str(), F_OK), 0);
  // A leftover temporary file is put in place by hand. The four calls below must all stop at it.
  bed::write_file(server.path("user_data_file.temp"), "left over");
  // A leftover temporary is met before the user is looked for, whoever asks.
  struct Leftover {
    session_context who;
    const char *user, *old_pw;
  } leftovers[] = {{root, "cid", ""}, {ann, "dan", ""}, {ann, "ann", "wrong"}, {ann, "ann", "new ann"}};
  for (const auto& c : leftovers)
    EXPECT_EQ(outcome([&] { ui->change_passwd(c.who, c.user, c.old_pw, "x"); }),
              "Can't open temporary file!")
        << c.user << " " << c.old_pw;
  // Nothing was written: the user file is unchanged and the leftover keeps its content.
  EXPECT_EQ(bed::read_file(server.path("user_data_file")), text);
  EXPECT_EQ(bed::read_file(server.path("user_data_file.temp")), "left over");
}

TEST_F(Server, DirectoryOperationsWithTheirAccessRules) {
  start();
  session_context root = ms::login(ui, "root", "");
  session_context ann = ms::login(ui, "ann", "secret");
  session_context cid = ms::login(ui, "cid", "secret");
  // Wraps outcome, so each helper below returns "ok" or the refusal's reason.
  auto call = [&](std::function<void()> f) { return outcome(f); };
  auto mk = [&](session_context s, const char* p) { return call([&] { ui->create_dir(s, p); }); };
  // Returns the new current path on success, or the refusal reason otherwise, so a row can compare
  // either one.
  auto cd = [&](session_context s, const char* p) {
    std::string path;
    std::string r = call([&] { path = CORBA::String_var(ui->change_dir(s, p)).in(); });
    return r == "ok" ? path : r;
  };
  auto rm = [&](session_context s, const char* p, bool brutal) {
    return call([&] { ui->remove_dir(s, p, brutal); });
  };
  auto mv = [&](session_context s, const char* a, const char* b) {
    return call([&] { ui->rename_dir(s, a, b); });
  };
  auto own = [&](session_context s, const char* p, const char* u) {
    return call([&] { ui->change_dir_owner(s, p, u); });
  };
  auto mode = [&](session_context s, const char* p, int m) {
    return call([&] { ui->change_dir_mode(s, p, m); });
  };
  struct Row {
    std::string what, got, want;
  } rows[] = {
      {"root makes /pub", mk(root, "/pub"), "ok"},
      {"root opens /pub", mode(root, "/pub", 3), "ok"},
      {"root makes /priv", mk(root, "/priv"), "ok"},
      {"root gives /priv to ann", own(root, "/priv", "ann"), "ok"},
      {"ann closes /priv", mode(ann, "/priv", 0), "ok"},
      {"ann makes /priv/a", mk(ann, "/priv/a"), "ok"},
      {"cid in closed /priv", mk(cid, "/priv/b"),
       "Either directory in path doesn't exist or you have no permission to get in"},
      {"cid in the root", mk(cid, "/x"), "You have no permission to create directory here"},
      {"cid in open /pub", mk(cid, "/pub/c"), "ok"},
      {"twice", mk(cid, "/pub/c"), "Such subdirectory already exists!"},
      {"dot", mk(cid, "."), "Such subdirectory already exists!"},
      {"no last name", mk(cid, "pub/"), "Can't parse the path as requested by user"},
      {"cid enters /priv", cd(cid, "/priv"), "No such subdirectory or you have no permission to enter it"},
      {"ann enters /priv/a", cd(ann, "/priv/a"), "/priv/a"},
      {"relative", cd(cid, "pub/./c/.."), "/pub"},
      {"up from /pub", cd(cid, ".."), "/"},
      {"cid renames in the root", mv(cid, "pub", "pub2"), "You have no permission to rename directory"},
      {"onto another", mv(root, "pub", "priv"), "Directory already exists"},
      {"missing", mv(root, "nope", "x"), "Directory doesn't exist!"},
      {"cid gives away", own(cid, "/pub", "cid"), "Only root can change the ownership of directories"},
      {"unknown owner", own(cid, "/pub", "nobody"), "Sorry, can't find this user in database"},
      {"no such dir", own(root, "/none", "ann"), "No such subdirectory!"},
      {"cid changes /pub", mode(cid, "/pub", 1), "You have no right to change this directory permissions"},
      {"cid changes its own", mode(cid, "/pub/c", 3), "ok"},
      {"ann removes in the root", rm(ann, "/priv", false), "You have no permission to remove it"},
      {"not empty", rm(root, "/priv", false), "Subdirectory not empty!"},
      {"not found", rm(root, "/none", false), "Subdirectory not found!"},
      {"cid removes its own", rm(cid, "/pub/c", false), "ok"},
      {"brutal", rm(root, "/priv", true), "ok"},
  };
  // Only compares results. All calls have already run while the rows were built.
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  // ann stood in /priv/a, which is gone: she is in the root now.
  EXPECT_EQ(std::string(CORBA::String_var(ui->get_current_path(ann)).in()), "/");
  // After the brutal removal of /priv, the root holds only /pub, owned by root with the mode set
  // by "root opens /pub".
  dir_contents_var listed = ui->list_contents(root);
  ASSERT_EQ(listed->subdirs.length(), 1u);
  EXPECT_EQ(std::string(listed->subdirs[0].name.in()), "pub");
  EXPECT_EQ(std::string(listed->subdirs[0].owner.in()), "root");
  EXPECT_EQ(listed->subdirs[0].permissions, 3);
  EXPECT_EQ(listed->movies.length(), 0u);

  // The tree comes back after a restart; the old sessions do not.
  ASSERT_EQ(mk(cid, "/pub/kept"), "ok");
  // Stopping saves the tree. The start after it must read back /pub/kept, owned by cid.
  EXPECT_EQ(server.stop(), 0);
  start();
  // root's old session is unknown to the new process.
  EXPECT_EQ(cd(root, "/"), "Context verification failed");
  root = ms::login(ui, "root", "");
  EXPECT_EQ(cd(root, "/pub/kept"), "/pub/kept");
  // Changes root's current directory to /pub, so list_contents lists /pub. The returned path is
  // held in a String_var so it is freed.
  CORBA::String_var at = ui->change_dir(root, "/pub");
  dir_contents_var pub = ui->list_contents(root);
  ASSERT_EQ(pub->subdirs.length(), 1u);
  EXPECT_EQ(std::string(pub->subdirs[0].owner.in()), "cid");
}

TEST_F(Server, BadNamesAreRefusedAndTheServerKeepsServing) {
  start();
  session_context root = ms::login(ui, "root", "");
  ASSERT_EQ(outcome([&] { ui->create_dir(root, "good"); }), "ok");
  // A snapshot of the save file after the one good change. The refusals below must leave it byte
  // for byte the same.
  const std::string saved = bed::read_file(server.path("filegate_save.conf"));
  struct Case {
    std::string name, reason;
  } cases[] = {
      {"a\nb", "Invalid directory name: it holds a line end"},
      {"}", "Invalid directory name: \"}\" ends a list in the save file"},
      {" x", "Invalid directory name: it starts with a blank or tab"},
      {std::string(200, 'n'), "Invalid directory name: it is longer than 199 bytes"},
  };
  // Each bad name is refused both by create_dir and as the new name in rename_dir, with the same
  // reason.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&] { ui->create_dir(root, c.name.c_str()); }), c.reason);
    EXPECT_EQ(outcome([&] { ui->rename_dir(root, "good", c.name.c_str()); }), c.reason);
  }
  EXPECT_EQ(outcome([&] { ui->rename_dir(root, "good", "a/b"); }),
            "Invalid directory name: it holds a '/'");
  EXPECT_EQ(outcome([&] { ui->rename_dir(root, "good", ".."); }),
            "Invalid directory name: \"..\" names a directory already");
  EXPECT_EQ(bed::read_file(server.path("filegate_save.conf")), saved);  // nothing saved
  // The refusals did not move root's current directory.
  EXPECT_EQ(std::string(CORBA::String_var(ui->get_current_path(root)).in()), "/");
}

TEST_F(Server, ConfigurationReportDatagrams) {
  bed::UdpListener monitor;
  // The file mixes "name = value", "name value" and "name=value" forms. It also holds a threshold
  // with a comma, which cannot be read, and a name the server does not know.
  bed::write_file(server.path("main_server.conf"),
                  "lock_interval = 20\nthreshold 0,5\ntime_function_type LINEAR\n"
                  "gap_height=0.25\nunknown 1\n");
  start({"KORU_UDP_HOST=127.0.0.1", "KORU_UDP_PORT=" + std::to_string(monitor.port())});
  // Each datagram is a line end, a number, a line end, a value and a NUL. The explicit length
  // keeps the NUL: "\n10\n20" is six characters plus the NUL, making 7.
  const std::vector<std::string> want = {
      std::string("\n10\n20\0", 7),  std::string("\n11\n600\0", 8), std::string("\n12\n1\0", 6),
      std::string("\n13\n2\0", 6),   std::string("\n14\n0.25\0", 9), std::string("\n15\n0.75\0", 9),
      std::string("\n16\n0.2\0", 8), std::string("\n17\n0.2\0", 8),  std::string("\n18\n1800\0", 9)};
  // The datagrams must all arrive, in this order and with no others.
  EXPECT_EQ(monitor.collect(), want);
  EXPECT_NE(server.process().out().find(
                "main_server.conf:2: threshold needs a finite decimal number, found \"0,5\"; "
                "keeping 0.2"),
            std::string::npos);
}

// Each of the two settings alone sends nothing (a port that is no port
// stops the start: StartUp.ASettingThatCannotBeReadStopsTheStartBeforeBinding).
TEST_F(Server, NoNotifierWithoutItsSettings) {
  // A readable configuration, so the only thing missing in each start is one of the two settings.
  bed::write_file(server.path("main_server.conf"), "lock_interval 20\n");
  bed::UdpListener monitor;
  start({"KORU_UDP_PORT=" + std::to_string(monitor.port())});
  // "buffer of length" would show on standard error if a datagram were sent.
  EXPECT_EQ(server.process().err().find("buffer of length"), std::string::npos);
  // The second start replaces the first server, as
  // AStartAgainComesOnlyAfterItsPredecessorHasExited shows.
  start({"KORU_UDP_HOST=127.0.0.1"});
  EXPECT_EQ(server.process().err().find("buffer of length"), std::string::npos);
  // Neither start sent anything to the listener.
  EXPECT_TRUE(monitor.collect().empty());
}

// A start over a server still running ends it first: the new one never
// meets its predecessor at the home lock, however slow the machine.
TEST_F(Server, AStartAgainComesOnlyAfterItsPredecessorHasExited) {
  // Six starts follow one another with no stop between them. Each must succeed, and TearDown stops
  // the last.
  for (int k = 0; k < 6; ++k) start();
}

}  // namespace
