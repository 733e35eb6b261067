// ftp_listing_fuzz.cpp -- a data transfer's lines, the file status read
// from each of them, and the same lines as an MLST reply.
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
  // The first line stands for the asked name, the others for a listing of
  // it and for an MLST reply.
  const std::string name = lines.count > 0 ? lines.lines[0] : std::string();
  for (int i = 0; i < lines.count; ++i) {
    const std::string& line = lines.lines[static_cast<std::size_t>(i)];
    ftpFileAttributes attributes;
    parse_file_status(line, attributes);
    read_listing_line(name, line);
    mlst_date(line, 1797424946);
    says_no_files(line);
  }
  const std::vector<std::string> reply(lines.lines.begin(), lines.lines.begin() + lines.count);
  parse_mlst_reply(reply, name);
  drop_dot_entries(lines);
  return 0;
}
