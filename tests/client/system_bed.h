// system_bed.h -- the real system for the client's end-to-end tests: one
// naming service, the content-manager stand-in with filegate before it, the
// archive emulator with vaultgate before it, and koru_server started per
// test against them.
#pragma once

#include "client_bed.h"
#include "koru_server.h"

#include <memory>
#include <string>

namespace client_system {

// The naming service every process of these tests uses.
bed::NameServer& names();

// The gateways, started on first use and kept for the whole test program;
// the names the administrator registers them by.
struct Gateways {
  std::string archive;  // vaultgate's name
  std::string video;    // filegate's name
};
const Gateways& gateways();

// koru_server bound as name, in a fresh home holding this user file, with
// TZ fixed so that its clock's texts do not depend on the machine.
std::unique_ptr<bed::KoruServer> start_koru(const std::string& users,
                                            const std::string& name = "koru");

// Polls koru_server, as root with an empty password, until the movie at path
// has these numbers of copies on video and archive servers and none of
// them is in a copy; false when that did not come within a minute.
bool copies_settled(bed::KoruServer& server, const std::string& path, unsigned on_video,
                    unsigned on_archive);

// koru_client options that use this naming service.
client_bed::RunOptions client_options(const std::string& input = "");

}  // namespace client_system
