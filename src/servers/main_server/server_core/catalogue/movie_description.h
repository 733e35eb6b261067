// movie_description.h -- a movie's stream description as plain values (the
// model's own copy of what clients send as MovieAttributes): its name, format
// and text, and its bitstreams with their sizes and sending addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A size as the content manager gives it: a byte count in two words, or a
// constant while none is known (the save file writes that as "-1  -1").
struct StreamSize {
  bool count = false;   // false: a constant
  int constant = 3;     // the constant's number (3: size not known yet)
  std::int32_t high = 0;
  std::uint32_t low = 0;

  // high * 2^32 + low bytes; the constant's number for a constant.
  std::int64_t bytes() const {
    return count ? static_cast<std::int64_t>(high) * 4294967296LL + low : constant;
  }
  // A count of that many bytes.
  static StreamSize of_bytes(std::int64_t n) {
    StreamSize s;
    s.count = true;
    const auto u = static_cast<std::uint64_t>(n);
    s.high = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32));
    s.low = static_cast<std::uint32_t>(u & 0xffffffffu);
    return s;
  }
  // Whole megabytes, rounded down; 0 for a constant.
  std::int32_t megabytes() const {
    return count ? static_cast<std::int32_t>(bytes() / 1048576) : 0;
  }
};

inline bool operator==(const StreamSize& a, const StreamSize& b) {
  if (a.count != b.count) return false;
  return a.count ? a.high == b.high && a.low == b.low : a.constant == b.constant;
}

struct StreamDescription {
  std::string info;
  short speed = 0;
  std::uint32_t rate = 0;
  std::string spare_text;
  std::uint32_t spare_value = 0;
  StreamSize playsize;
  std::string source_ip;
  std::uint16_t source_port = 0;
};

struct MovieDescription {
  std::string name;
  std::string format;
  std::string info;
  std::vector<StreamDescription> streams;  // only the first one is ever moved
};

inline bool operator==(const StreamDescription& a, const StreamDescription& b) {
  return a.info == b.info && a.speed == b.speed && a.rate == b.rate &&
         a.spare_text == b.spare_text && a.spare_value == b.spare_value &&
         a.playsize == b.playsize && a.source_ip == b.source_ip && a.source_port == b.source_port;
}

inline bool operator==(const MovieDescription& a, const MovieDescription& b) {
  return a.name == b.name && a.format == b.format && a.info == b.info && a.streams == b.streams;
}
