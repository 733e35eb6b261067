// stop_test.cpp -- each server program stopped by SIGTERM, SIGINT and SIGHUP
// as an operator or a service manager stops it: its orderly end, one line
// saying which signal ended it, status 0, its names free again, and a
// gateway started once more without -e binds them anew; koru_server's stop
// lets a save under way land, and a program started under nohup keeps
// ignoring SIGHUP.
#include "bed.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "gateway.h"
#include "koru_server.h"
#include "playgate.h"
#include "server_client.h"
#include "sm_standin.h"
#include "vaultgate.h"

#include <dirent.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bed::is_bound;
using namespace std::chrono_literals;

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
  }
  return std::to_string(sig);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// What every program shows after the signal: status 0, the signal's line
// once, before the orderly end, and none of its names bound.
void expect_stopped_by(int status, int sig, const std::string& out, bed::NameServer& names,
                       const std::vector<std::string>& bound_names) {
  SCOPED_TRACE(signal_name(sig));
  EXPECT_EQ(status, 0) << out;
  const std::string line = "\nShutting down on " + signal_name(sig) + "\n";
  EXPECT_EQ(count_of(out, line), 1u) << out;
  EXPECT_LT(out.find(line), out.find("\t\tServer exiting\n")) << out;
  for (const std::string& name : bound_names) EXPECT_FALSE(is_bound(names, name)) << name;
}

TEST(StopSignals, VaultgateUnbindsAndStartsAgainWithoutRebind) {
  bed::NameServer names;
  bed::FtpArchive archive;
  bed::Vaultgate gate(names, bed::Vaultgate::server_of(archive), "archive");
  for (int sig : kSignals) {
    ASSERT_TRUE(is_bound(names, "archive"));
    const int status = gate.stop(sig);
    expect_stopped_by(status, sig, gate.process().out(), names, {"archive"});
    EXPECT_NE(gate.process().out().find(
                  "\nUnbinding AS_proxy Server from the Naming Service database succeded\n"),
              std::string::npos);
    ASSERT_NO_THROW(gate.restart()) << signal_name(sig);  // no -e: the name is free
  }
}

// The gateways with a shut-down object, stopped and started again in turn.
void expect_gateway_stops(bed::Gateway& gate, bed::NameServer& names, const std::string& what) {
  for (int sig : kSignals) {
    ASSERT_TRUE(is_bound(names, gate.name()));
    const int status = gate.stop(sig);
    expect_stopped_by(status, sig, gate.process().out(), names, {gate.name(), gate.kill_name()});
    bed::expect_orderly_end(gate.process().out(), what);
    ASSERT_NO_THROW(gate.restart()) << signal_name(sig);  // no -e: both names are free
  }
}

TEST(StopSignals, FilegateUnbindsBothNamesAndStartsAgainWithoutRebind) {
  bed::NameServer names;
  bed::Filegate gate(names);
  expect_gateway_stops(gate, names, "VFS_proxy Server");
}

TEST(StopSignals, PlaygateUnbindsBothNamesAndStartsAgainWithoutRebind) {
  bed::NameServer names;
  bed::StreamManager sm;
  bed::Playgate gate(names);
  expect_gateway_stops(gate, names, "Playgate");
}

TEST(StopSignals, KoruServerUnbindsAfterItsStopAndStartsAgain) {
  bed::NameServer names;
  bed::KoruServer server(names);
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  for (int sig : kSignals) {
    ASSERT_TRUE(server.start()) << server.process().out() << server.process().err();
    const int status = server.process().stop(sig);
    expect_stopped_by(status, sig, server.process().out(), names, {server.name()});
    EXPECT_NE(server.process().out().find(
                  "\nUnbinding KORU server from the Naming Service database succeded\n"),
              std::string::npos);
    // Its stop let go of the home: the next start takes it.
  }
  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.stop(), 0);
}

// Whether a save's temporary file stands in dir: a save on its way to disk.
bool saving(const std::string& dir) {
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("filegate_save.conf.tmp.", 0) == 0) found = true;
    closedir(d);
  }
  return found;
}

// The stop a signal starts is koru_server's own: a save on its way to disk
// when the signal comes (each save slowed) lands before the process ends.
TEST(StopSignals, KoruServerLetsASaveUnderWayLandFirst) {
  bed::NameServer names;
  bed::KoruServer server(names);
  bed::write_file(server.path("user_data_file"), "root:qJ:0:/\n");
  for (int sig : kSignals) {
    const std::string dir = "made_before_" + signal_name(sig);
    ASSERT_TRUE(server.start({"KORU_TEST_SAVE_DELAY=3"})) << server.process().out();
    user_interface_var ui = ms::narrow(server);
    const session_context root = ms::login(ui, "root", "");
    ASSERT_TRUE(bed::eventually([&] { return !saving(server.home()); }, 30s));
    std::thread change([&] { ms::outcome([&] { ui->create_dir(root, ("/" + dir).c_str()); }); });
    const bool under_way = bed::eventually([&] { return saving(server.home()); }, 30s);
    const int status = server.process().stop(sig);
    change.join();
    ASSERT_TRUE(under_way);
    expect_stopped_by(status, sig, server.process().out(), names, {server.name()});
    EXPECT_NE(bed::read_file(server.path("filegate_save.conf")).find("\t" + dir + "\n"),
              std::string::npos)
        << signal_name(sig);
  }
}

// Started under nohup, a program keeps ignoring SIGHUP: a SIGTERM after it
// is what ends it. Pending together, SIGHUP would be taken first.
TEST(StopSignals, AHangupIgnoredAtStartStaysIgnored) {
  bed::NameServer names;
  bed::Process gate({"/usr/bin/nohup", bed::program("filegate"), "-h", "127.0.0.1", "-n", "v", "-k", "k",
                     "-f", names.ior_file()});
  ASSERT_TRUE(gate.wait_out("The kill object has been bound to name k\n")) << gate.err();
  gate.signal(SIGHUP);
  const int status = gate.stop(SIGTERM);
  expect_stopped_by(status, SIGTERM, gate.out(), names, {"v", "k"});
  EXPECT_EQ(gate.out().find("SIGHUP"), std::string::npos) << gate.out();
}

}  // namespace
