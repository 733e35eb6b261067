// system_users.cpp -- lookups in the system user database (getpwnam_r).
#include "system_users.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace pgfiles {

// Returns true only when getpwnam_r succeeds and finds an entry for name.
bool system_user_known(const std::string& name) {
  // sysconf gives -1 when it suggests no size; the first buffer is then 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int err = ::getpwnam_r(name.c_str(), &entry, &buffer[0], buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles: 16384, 32768, and so on up to 1048576.
    // At that size a further ERANGE falls through and gives false.
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero error with a null result means no such user. Any other error also gives false.
    return err == 0 && found != nullptr;
  }
}

}  // namespace pgfiles
