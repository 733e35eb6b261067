// host_address.cpp -- looking up the content manager's address.
#include "host_address.h"

#include "net.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mutex;
std::string g_default = kBuiltInDefaultAddress;
}  // namespace

bool is_dotted_ipv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool default_address_from_environment(std::string& address) {
  const char* v = std::getenv(kDefaultAddressVariable);
  address = v && *v ? v : kBuiltInDefaultAddress;
  return is_dotted_ipv4(address);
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
  uint32_t addr = 0;
  if (net::lookup_ipv4(host, addr) == net::Lookup::ok) return net::dotted(addr);
  return fallback;
}
