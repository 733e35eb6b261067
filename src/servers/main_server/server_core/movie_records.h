// movie_records.h -- the save file's movie record: the movie's own fields,
// its description, and the lists of its requests and stored copies.
#pragma once

#include "movie.h"
#include "save_format.h"

#include <functional>

// The list inside a movie record that another part of the server keeps:
// the requests belong to the request queue, which writes the movie's list
// "{ registration_list" ... "}" at the movie's level and reads it back into
// the queue. Unset, the list is written empty and a saved request is a
// fault.
struct RecordLinks {
  std::function<void(SaveWriter&, const movie&)> write_registration_list;
  std::function<bool(SaveReader&, movie&)> read_registration_list;
};

// One level deeper: name, owner, rights, weight, status, description, then
// the lists "registration_list", "file_list" and "archive_list".
void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links);
// Reads into a movie made with movie(). A movie with stored copies reads
// back idle, whatever status was saved.
bool read_movie(SaveReader& r, movie& m, const RecordLinks& links);
