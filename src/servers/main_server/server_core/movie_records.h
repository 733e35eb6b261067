// movie_records.h -- the save file's movie record: the movie's own fields,
// its description, and the lists of its requests and stored copies.
#pragma once

#include "movie.h"
#include "save_format.h"
#include "storage_server.h"

#include <functional>
#include <string>
#include <vector>

// The list inside a movie record that another part of the server keeps:
// the requests belong to the request queue, which writes the movie's list
// "{ registration_list" ... "}" at the movie's level and reads it back into
// the queue. Unset, the list is written empty and a saved request is a
// fault.
// For reading, the stored copies find their servers by name in servers
// (none: every copy is discarded).
struct RecordLinks {
  std::function<void(SaveWriter&, const movie&)> write_registration_list;
  std::function<bool(SaveReader&, movie&)> read_registration_list;
  ServerRegistry* servers = nullptr;
};

// One level deeper: name, owner, rights, weight, status, description, then
// the lists "registration_list", "file_list" and "archive_list", each copy
// one level deeper again: name, length, priority, status, spare, lock time
// (-1 for none), quality, server name. Writing raises the priority of the
// movie's copies on video servers to its weight when that is higher.
void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links);
// Reads into a movie made with movie(). Each copy joins its server's
// records: a record of the same stored name there is shared, a copy saved
// while uploading or naming no registered server is dropped (and said so).
// A copy on a video server loads with no status bits. A movie with copies
// reads back idle, whatever status was saved.
bool read_movie(SaveReader& r, movie& m, const RecordLinks& links);
