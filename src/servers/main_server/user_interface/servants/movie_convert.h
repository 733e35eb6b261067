// movie_convert.h -- a movie description from the broker's record, and a
// time as clients see it, with its trace lines.
#pragma once

#include "movie.h"
#include "uinterf.hh"

#include <cstdint>

MovieDescription description_from(const MovieAttributes& a);

// A time as clients see it: the local calendar fields, absolute. A time
// the zone cannot show is all zero.
req_time req_time_from(std::int64_t unix_seconds);

// A client's time in the trace, one line per field.
void trace_time(const req_time& t);
