// movie_convert.h -- movie descriptions and times between the broker's
// records and the model's plain values.
#pragma once

#include "movie.h"
#include "uinterf.hh"

#include <cstdint>

MovieDescription description_from(const MovieAttributes& a);
void description_to(const MovieDescription& d, MovieAttributes& out);

// A time as clients see it: the local calendar fields, absolute. A time
// the zone cannot show is all zero.
req_time req_time_from(std::int64_t unix_seconds);
