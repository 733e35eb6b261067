// sample_movie.h -- the description of a one-stream MPEG1 movie that the
// main server's tests and benchmarks store, copy and save.
#pragma once

#include "movie_description.h"

#include <cstdint>
#include <string>

inline MovieDescription sample_movie(const std::string& name, const std::string& info,
                                     std::int64_t bytes, const std::string& source_ip,
                                     int source_port) {
  MovieDescription d;
  d.name = name;
  d.format = "MPEG1";
  d.info = info;
  StreamDescription b;
  b.info = "main";
  b.speed = 1;
  b.rate = 1500000;
  b.spare_text = "none";
  b.playsize = StreamSize::of_bytes(bytes);
  b.source_ip = source_ip;
  b.source_port = static_cast<std::uint16_t>(source_port);
  d.streams.push_back(b);
  return d;
}
