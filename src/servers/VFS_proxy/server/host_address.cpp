// host_address.cpp -- looking up the content manager's address.
#include "host_address.h"

#include "address.h"

#include <cstdlib>
#include <mutex>

namespace {
// Guards g_default, which set_default_address writes and default_address may read from other
// threads.
std::mutex g_mutex;
std::string g_default = kBuiltInDefaultAddress;
}  // namespace

bool default_address_from_environment(std::string& address) {
  const char* v = std::getenv(kDefaultAddressVariable);
  // An unset or empty variable falls back to the built-in address; the chosen text is returned
  // even when the check fails, so the caller can print it.
  address = v && *v ? v : kBuiltInDefaultAddress;
  return sys::is_dotted_ipv4(address);
}

void set_default_address(const std::string& address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_default = address;
}

std::string default_address() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_default;
}

std::string dotted_address_of(const std::string& host, const std::string& fallback) {
  sys::Ipv4 addr = 0;
  std::error_code ignored;  // any failure means the fallback
  // Any result other than ok, whatever the error, yields fallback.
  if (sys::lookup_ipv4(host, addr, ignored) == sys::Lookup::ok) return sys::dotted(addr);
  return fallback;
}
