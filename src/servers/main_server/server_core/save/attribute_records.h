// attribute_records.h -- the save file's records of a movie's description:
// the size line, the stream record and the description record, each
// writer beside its reader.
#pragma once

#include "movie.h"
#include "save_format.h"

// One line at the writer's level: "HIGH  LOW" for a count, "-1  -1" for a
// constant (which reads back as the default constant).
void write_size(SaveWriter& w, const StreamSize& s);
bool read_size(SaveReader& r, StreamSize& s);

// One level deeper: info, speed, rate, spare text, spare value, size,
// source address, source port.
void write_stream(SaveWriter& w, const StreamDescription& b);
bool read_stream(SaveReader& r, StreamDescription& b);

// One level deeper: name, format, info, then the list of streams.
void write_description(SaveWriter& w, const MovieDescription& d);
// Replaces d's streams with those read; false on a fault (what was read
// stays in d).
bool read_description(SaveReader& r, MovieDescription& d);
