// movie_records.h -- the save file's movie record: the movie's own fields,
// its description, and the lists of its requests and stored copies.
#pragma once

#include "movie.h"
#include "request.h"
#include "save_format.h"
#include "storage_server.h"

#include <functional>
#include <string>
#include <vector>

// What a movie record reaches outside the movie. Writing: the requests
// belong to the request queue, which writes the movie's list
// "{ registration_list" ... "}" at the movie's level (unset: the list is
// written empty). Reading: a movie read whole puts its requests into
// requests (unset: a saved request is a fault), its notes into notes, and
// its copies find their servers by name in servers (none: every copy is
// discarded).
struct RecordLinks {
  std::function<void(SaveWriter&, const movie&)> write_registration_list;
  RequestQueue* requests = nullptr;
  std::vector<std::string>* notes = nullptr;
  ServerRegistry* servers = nullptr;
};

// One level deeper: name, owner, rights, weight, status, description, then
// the lists "registration_list", "file_list" and "archive_list", each copy
// one level deeper again: name, length, priority, status, spare, lock time
// (-1 for none), quality, server name. Writing raises the priority of the
// movie's copies on video servers to its weight when that is higher.
void write_movie(SaveWriter& w, const movie& m, const RecordLinks& links);
// Reads into a movie made with movie(). Nothing outside m learns of the
// record before it has been read whole: on a fault it returns false having
// queued no request and attached no copy, so that m can simply go.
// Then its requests join the queue and each copy joins its server's
// records: a record of the same stored name there is shared, a copy saved
// while uploading or naming no registered server is dropped (said so in the notes).
// A copy on a video server loads with no status bits and keeps its saved
// length, which its server's room was counted with; a new record on an
// archive server takes its length from the movie's first stream. Every
// copy's priority rises to the movie's weight. A movie with copies reads
// back idle, whatever status was saved.
bool read_movie(SaveReader& r, movie& m, const RecordLinks& links);
