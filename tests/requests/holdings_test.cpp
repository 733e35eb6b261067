// holdings_test.cpp -- what a server says of the copies that may stand in
// for a copy that gives way, asked as the scheduler asks it: the real
// vaultgate over the archive emulator and filegate over the content-manager
// stand-in, each holding a file whole, at another size or not at all, and
// then with the back end or the gateway stopped.
#include "cm_standin.h"
#include "filegate.h"
#include "ftp_archive.h"
#include "gateway_binding.h"
#include "scheduler_gateway.h"
#include "vaultgate.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr std::int64_t MB = sched::kMegabyte;

TEST(Holdings, WhatTheArchiveAndTheContentManagerSay) {
  bed::NameServer names;
  bed::FtpArchive archive;
  bed::Vaultgate tape(names, bed::Vaultgate::server_of(archive));
  bed::ContentManager cm;
  bed::Filegate video(names);
  bed::orb();
  omniORB::setClientCallTimeout(10000);
  setenv("NS_IOR_FILE", names.ior_file().c_str(), 1);
  const BindResult a = bind_gateway(ServerKind::archive, tape.name(), BindFor::loading);
  const BindResult v = bind_gateway(ServerKind::video, video.name(), BindFor::loading);
  ASSERT_TRUE(a.gateway && v.gateway);

  // Each record names 3 MB: 3 MB up to 4 MB less a byte is its file.
  const struct {
    const char* name;
    std::int64_t bytes;  // -1: none
    Holding expected;
  } files[] = {
      {"whole", 3 * MB + 17, Holding::holds},
      {"exact", 3 * MB, Holding::holds},
      {"short", 3 * MB - 1, Holding::other_size},
      {"long", 4 * MB, Holding::other_size},
      {"none", -1, Holding::absent},
  };
  std::vector<StoredName> asked;
  std::vector<Holding> expected;
  for (const auto& f : files) {
    if (f.bytes >= 0) {
      const std::string bytes(static_cast<std::size_t>(f.bytes), 'x');
      archive.put(f.name, bytes);
      cm.put_title(f.name, bytes);
    }
    asked.push_back({f.name, 3});
    expected.push_back(f.expected);
  }
  EXPECT_EQ(ask_holdings(ServerKind::archive, a.gateway, asked), expected);
  EXPECT_EQ(ask_holdings(ServerKind::video, v.gateway, asked), expected);

  // The archive stopped behind its gateway, which still answers; then the
  // video gateway stopped: neither says anything.
  const std::vector<Holding> nothing(asked.size(), Holding::unanswered);
  archive.stop();
  EXPECT_EQ(ask_holdings(ServerKind::archive, a.gateway, asked), nothing);
  video.stop();
  EXPECT_EQ(ask_holdings(ServerKind::video, v.gateway, asked), nothing);
}

}  // namespace
