// ftp_address_fuzz.cpp -- passive replies, and the PORT text made from what
// a passive reply accepted: its host must be dotted IPv4 of at most 15 bytes.
#include "address.h"
#include "ftp_address.h"
#include "ftp_codes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  ftpPassiveSocket passive;
  if (parse_passive_reply(line, passive) == FTP_OK) {
    if (!sys::is_dotted_ipv4(passive.host) || passive.port < 0 || passive.port > 65535) std::abort();
    const std::string port = port_command(passive.host, static_cast<unsigned>(passive.port));
    ftpPassiveSocket again;
    if (parse_passive_reply("227 (" + port.substr(5) + ")", again) != FTP_OK ||
        again.host != passive.host || again.port != passive.port)
      std::abort();
  }
  sys::Ipv4 addr = 0;
  if (sys::parse_dotted_ipv4(line, addr) && sys::dotted(addr) != line) std::abort();
  return 0;
}
