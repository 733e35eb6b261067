// ftp_listing_fuzz.cpp -- a data transfer's lines and the file status read
// from each of them.
#include "ftp_listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 128 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ftpServerResponse lines;
  ListingSplitter splitter(lines);
  while (!bytes.empty()) {
    const std::size_t n = std::min(chunk, bytes.size());
    if (!splitter.feed(bytes.substr(0, n))) break;
    bytes.remove_prefix(n);
  }
  splitter.finish();
  for (int i = 0; i < lines.count; ++i) {
    ftpFileAttributes attributes;
    parse_file_status(lines.lines[static_cast<std::size_t>(i)], attributes);
  }
  return 0;
}
