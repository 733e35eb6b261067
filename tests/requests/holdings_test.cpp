// holdings_test.cpp -- what a server says of the copies that may stand in
// for a copy that gives way, asked as the scheduler asks it: the real
// vaultgate over the archive emulator and filegate over the content-manager
// stand-in, each holding a file whole, at another size or not at all, and
// then with the back end or the gateway stopped; and an archive that
// refuses the name listing, whose files are asked one by one.
#include "cm_standin.h"
#include "server_setting.h"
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
  bed::set_server_setting("NS_IOR_FILE", names.ior_file().c_str());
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

// An archive that lists its names is asked a file status only for the files
// it lists; one that refuses the listing is asked for each: the answers are
// the same.
TEST(Holdings, AnArchiveThatRefusesItsListingIsAskedFileByFile) {
  bed::NameServer names;
  bed::orb();
  omniORB::setClientCallTimeout(10000);
  bed::set_server_setting("NS_IOR_FILE", names.ior_file().c_str());
  const std::vector<StoredName> asked = {{"kept", 3}, {"short", 3}, {"none", 3}};
  const std::vector<Holding> expected = {Holding::holds, Holding::other_size, Holding::absent};
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "NLST refused" : "NLST answered");
    bed::FtpArchive::Options o;
    if (refuses) o.refused = {"NLST"};
    bed::FtpArchive archive(o);
    archive.put("kept", std::string(3 * MB, 'k'));
    archive.put("short", std::string(2 * MB, 's'));
    archive.put("other", "o");
    bed::Vaultgate tape(names, bed::Vaultgate::server_of(archive));
    const BindResult a = bind_gateway(ServerKind::archive, tape.name(), BindFor::loading);
    ASSERT_TRUE(a.gateway);
    EXPECT_EQ(ask_holdings(ServerKind::archive, a.gateway, asked), expected);
    std::vector<std::string> statuses;
    for (const std::string& c : archive.commands())
      if (c.rfind("LIST ", 0) == 0) statuses.push_back(c);
    const std::vector<std::string> listed = {"LIST kept", "LIST short"},
                                   each = {"LIST kept", "LIST short", "LIST none"};
    EXPECT_EQ(statuses, refuses ? each : listed);
  }
}

}  // namespace
