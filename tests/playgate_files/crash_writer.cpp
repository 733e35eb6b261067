// crash_writer -- changes playgate's three files in DIR in an endless loop,
// so that a test can kill it at any moment. Prints "ready" once the first
// round is done.
#include "access_file.h"
#include "owners_file.h"
#include "passwd_file.h"

#include <cstdio>

using namespace pgfiles;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crash_writer DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto anyone = [](const std::string&) { return true; };
  PasswdFile passwd(dir + "/passwd", nullptr, anyone);
  AccessFile access(dir + "/serverACL", nullptr, anyone);
  OwnersFile owners(dir + "/playersOwners", nullptr);
  // Refusals (a user or player already there after an earlier kill) are
  // part of the loop; only the files' states matter. Hashing is slow, so
  // the password file changes once for every four changes of the others.
  for (unsigned round = 0;; ++round) {
    access.set({{"daemon", kAccessAdmin, kAccessOpAdd}}, 0);
    owners.add_entry("p1", "alice");
    access.set({{"daemon", kAccessAdmin, kAccessOpRemove}}, 0);
    owners.remove_entry("p1");
    switch (round % 4) {
      case 0: passwd.change_password("root", "pwB"); break;
      case 1: passwd.add_user("bin", "pwC"); break;
      case 2: passwd.change_password("root", "pwA"); break;
      default: passwd.del_user("bin"); break;
    }
    if (round == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}
