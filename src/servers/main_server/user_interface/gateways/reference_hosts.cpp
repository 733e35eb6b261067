// reference_hosts.cpp -- reading the addresses out of a stringified object
// reference (CORBA IOR: a CDR encapsulation of the type id and the tagged
// profiles; an IIOP profile is itself an encapsulation of its version, host,
// port, object key and, from version 1.1 on, its tagged components; a
// multiple-components profile is an encapsulation of tagged components,
// which the broker reads as the IIOP profile's own).
#include "reference_hosts.h"

#include "broker.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

constexpr std::uint32_t kTagInternetIop = 0;
constexpr std::uint32_t kTagMultipleComponents = 1;
constexpr std::uint32_t kTagAlternateIiopAddress = 3;
// omniORB's own: a unix socket, on the host named, at the path named.
constexpr std::uint32_t kTagOmniOrbUnixTrans = 0x41545402;

// A reader of one CDR encapsulation: its first octet gives the byte order,
// and every item is aligned on its size from the encapsulation's start.
// Each read is false once the bytes run out, and then nothing more is read.
class Encapsulation {
 public:
  explicit Encapsulation(const std::string& bytes) : b_(bytes) {}

  bool begin() {
    std::uint8_t order = 0;
    if (!octet(order) || order > 1) return false;
    little_ = order == 1;
    return true;
  }
  bool octet(std::uint8_t& v) {
    if (pos_ >= b_.size()) return false;
    v = static_cast<std::uint8_t>(b_[pos_++]);
    return true;
  }
  bool ushort(std::uint16_t& v) {
    std::uint32_t out = 0;
    if (!number(2, out)) return false;
    v = static_cast<std::uint16_t>(out);
    return true;
  }
  bool ulong(std::uint32_t& v) { return number(4, v); }
  // A sequence of octets (its count, then the bytes).
  bool octets(std::string& v) {
    std::uint32_t n = 0;
    if (!ulong(n) || n > b_.size() - pos_) return false;
    v.assign(b_, pos_, n);
    pos_ += n;
    return true;
  }
  // A string: its count with the terminating NUL, the bytes, the NUL.
  bool text(std::string& v) {
    if (!octets(v) || v.empty() || v.back() != '\0') return false;
    v.pop_back();
    return v.find('\0') == std::string::npos;
  }
  // A count of items of at least size bytes each that can still be there.
  bool count(std::uint32_t& n, std::size_t size) {
    return ulong(n) && n <= (b_.size() - pos_) / size;
  }

 private:
  bool number(std::size_t size, std::uint32_t& v) {
    pos_ = (pos_ + size - 1) / size * size;
    if (pos_ > b_.size() || b_.size() - pos_ < size) return false;
    v = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint32_t byte = static_cast<std::uint8_t>(b_[pos_ + (little_ ? size - 1 - k : k)]);
      v = (v << 8) | byte;
    }
    pos_ += size;
    return true;
  }

  const std::string& b_;
  std::size_t pos_ = 0;
  bool little_ = false;
};

// One address: its host and port, as an IIOP profile or an alternate
// address component writes them.
bool read_address(Encapsulation& e, std::vector<ReferenceAddress>& out) {
  std::string host;
  std::uint16_t port = 0;
  if (!e.text(host) || !e.ushort(port)) return false;
  out.push_back({host, port});
  return true;
}

// A unix socket component: its host, then its path.
bool read_unix_socket(Encapsulation& e, std::vector<ReferenceAddress>& out) {
  std::string host, path;
  if (!e.text(host) || !e.text(path)) return false;
  out.push_back({host, 0, path});
  return true;
}

// The tagged components of a profile: each address among them is read, the
// other components are passed over.
bool read_components(Encapsulation& e, std::vector<ReferenceAddress>& out) {
  std::uint32_t components = 0;
  if (!e.count(components, 8)) return false;
  for (std::uint32_t k = 0; k < components; ++k) {
    std::uint32_t tag = 0;
    std::string data;
    if (!e.ulong(tag) || !e.octets(data)) return false;
    if (tag != kTagAlternateIiopAddress && tag != kTagOmniOrbUnixTrans) continue;
    Encapsulation component(data);
    if (!component.begin()) return false;
    if (tag == kTagAlternateIiopAddress ? !read_address(component, out)
                                        : !read_unix_socket(component, out))
      return false;
  }
  return true;
}

bool read_iiop_profile(const std::string& body, std::vector<ReferenceAddress>& out) {
  Encapsulation e(body);
  std::uint8_t major = 0, minor = 0;
  std::string key;
  if (!e.begin() || !e.octet(major) || !e.octet(minor) || major != 1) return false;
  if (!read_address(e, out) || !e.octets(key)) return false;
  if (minor == 0) return true;  // 1.0 has no components
  return read_components(e, out);
}

bool read_multiple_components(const std::string& body, std::vector<ReferenceAddress>& out) {
  Encapsulation e(body);
  return e.begin() && read_components(e, out);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<ReferenceAddress>> reference_addresses(const std::string& ior) {
  if (ior.size() < 4) return std::nullopt;
  std::string prefix = ior.substr(0, 4);
  for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (prefix != "IOR:" || (ior.size() - 4) % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve((ior.size() - 4) / 2);
  for (std::size_t k = 4; k < ior.size(); k += 2) {
    const int high = hex_digit(ior[k]), low = hex_digit(ior[k + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  Encapsulation e(bytes);
  std::string type_id;
  std::uint32_t profiles = 0;
  if (!e.begin() || !e.text(type_id) || !e.count(profiles, 8)) return std::nullopt;
  std::vector<ReferenceAddress> out;
  for (std::uint32_t k = 0; k < profiles; ++k) {
    std::uint32_t tag = 0;
    std::string body;
    if (!e.ulong(tag) || !e.octets(body)) return std::nullopt;
    if (tag == kTagInternetIop && !read_iiop_profile(body, out)) return std::nullopt;
    if (tag == kTagMultipleComponents && !read_multiple_components(body, out)) return std::nullopt;
  }
  return out;
}

std::vector<std::string> reference_hosts(const std::vector<ReferenceAddress>& addresses) {
  std::vector<std::string> out;
  for (const ReferenceAddress& a : addresses) {
    std::string host = broker::canonical_host(a.host);
    // A host name is the same in any case.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(std::move(host));
  }
  return out;
}

bool on_hosts_of(const std::vector<std::string>& now, const std::vector<std::string>& then) {
  if (now.empty()) return false;
  for (const std::string& h : now)
    if (std::find(then.begin(), then.end(), h) == then.end()) return false;
  return true;
}
