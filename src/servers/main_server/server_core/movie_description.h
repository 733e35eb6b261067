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
  // Whole megabytes, rounded down; 0 for a constant.
  std::int32_t megabytes() const {
    return count ? static_cast<std::int32_t>(bytes() / 1048576) : 0;
  }
};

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
