// ftp_reply_fuzz.cpp -- FTP replies read from any bytes, in the chunks the
// first byte chooses.
#include "ftp_reply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the chunk size to 1–64 bytes: a first byte of 70 gives 70 % 64 + 1 = 7.
  const std::size_t chunk = data[0] % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReplyReader reader;
  while (!bytes.empty()) {
    // Never more than the reader has room for; with no room left, the loop ends.
    const std::size_t n = std::min({chunk, bytes.size(), reader.room()});
    if (n == 0) break;
    ReplyStatus status = reader.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
    // One chunk may finish several replies, so each is taken before the next scan.
    while (status == ReplyStatus::complete) {
      const FtpReply reply = reader.take();
      reply_result(reply.code);
      status = reader.scan();
    }
    if (status == ReplyStatus::bad) break;
  }
  return 0;
}
