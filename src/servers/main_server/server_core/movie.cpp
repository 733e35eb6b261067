// movie.cpp -- the movie's own rules: access, description checks, sizes,
// status from its copies.
#include "movie.h"

#include <algorithm>

namespace {
// Stored-copy status bits, as the copies report them.
constexpr int kFileBusy = 1, kFileUploading = 2, kFileLocked = 4, kFileInvalid = 8;
constexpr std::int64_t kMegabyte = 1048576;
}  // namespace

PlaySize PlaySize::count(std::int64_t bytes) {
  PlaySize s;
  s.is_count = true;
  const auto u = static_cast<std::uint64_t>(bytes);
  s.high = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32));
  s.low = static_cast<std::int32_t>(static_cast<std::uint32_t>(u & 0xffffffffu));
  return s;
}

std::int64_t PlaySize::bytes() const {
  if (!is_count) return constant;
  return static_cast<std::int64_t>(high) * 4294967296LL + static_cast<std::uint32_t>(low);
}

bool PlaySize::operator==(const PlaySize& o) const {
  if (is_count != o.is_count) return false;
  return is_count ? high == o.high && low == o.low : constant == o.constant;
}

bool StreamDescription::operator==(const StreamDescription& o) const {
  return info == o.info && speed == o.speed && rate == o.rate && spare_text == o.spare_text &&
         spare_value == o.spare_value && playsize == o.playsize && source_ip == o.source_ip &&
         source_port == o.source_port;
}

bool MovieDescription::operator==(const MovieDescription& o) const {
  return name == o.name && format == o.format && info == o.info && bitstreams == o.bitstreams;
}

namespace {
std::optional<std::string> field_problem(const std::string& what, const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return what + " holds a line end";
  if (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
    return what + " starts with a blank or tab";
  return std::nullopt;
}
}  // namespace

std::optional<std::string> description_problem(const MovieDescription& d) {
  for (const auto& [what, text] : {std::pair<std::string, const std::string&>{"the name", d.name},
                                   {"the format", d.format},
                                   {"the info", d.info}})
    if (auto p = field_problem(what, text)) return p;
  for (const auto& b : d.bitstreams) {
    if (b.info == "}") return "a stream's info is \"}\"";
    for (const auto& [what, text] :
         {std::pair<std::string, const std::string&>{"a stream's info", b.info},
          {"a stream's spare text", b.spare_text},
          {"a stream's source address", b.source_ip}})
      if (auto p = field_problem(what, text)) return p;
  }
  return std::nullopt;
}

std::int64_t first_stream_megabytes(const MovieDescription& d) {
  if (d.bitstreams.empty() || !d.bitstreams[0].playsize.is_count) return 0;
  const std::int64_t bytes = d.bitstreams[0].playsize.bytes();
  return bytes < 0 ? 0 : bytes / kMegabyte;
}

float reported_length(const MovieDescription& d) {
  if (d.bitstreams.empty() || !d.bitstreams[0].playsize.is_count) return -1;
  return static_cast<float>(first_stream_megabytes(d));
}

int movie_status_of(const std::vector<int>& video_copies, const std::vector<int>& archive_copies) {
  if (video_copies.empty() && archive_copies.empty()) return movie_status::abstract;
  int status = video_copies.empty() ? movie_status::archive : 0;
  auto add = [&status](int bits) {
    if (bits & kFileBusy) status |= movie_status::busy;
    if (bits & kFileUploading) status |= movie_status::creating;
    if (bits & kFileLocked) status |= movie_status::locked;
    if (bits & kFileInvalid) status |= movie_status::abstract;
  };
  for (int b : video_copies) add(b);
  for (int b : archive_copies) add(b);
  // "Abstract" survives only alone.
  if (status != movie_status::abstract) status &= ~movie_status::abstract;
  return status;
}

int movie::set_owner_id(int owner, int caller) {
  if (caller != 0) return 13;
  owner_id_ = owner;
  return 0;
}

int movie::set_access_rights(int rights, int caller) {
  if (caller != 0 && caller != owner_id_) return 13;
  access_rights_ = rights;
  return 0;
}

float movie::set_admin_weight(float weight) {
  const float previous = admin_weight_;
  admin_weight_ = weight;
  return previous;
}

int movie::calculate_movie_status() {
  status_ = movie_status_of({}, {});
  return status_;
}
